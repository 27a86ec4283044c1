// Dictation's own overhead around the recogniser, on the test services' sound
// server and a real target field: the toggle to listening (permission
// answers, capture and recogniser start), and the stop to the text inserted
// (recogniser answer at once, polish off, injection by accessibility).
// Targets: under 100 ms to listening; under 20 ms stop to inserted.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString spoken = QStringLiteral("ship the build");

// A model over storage in a temporary tree whose every dictation gets a
// scripted recogniser answering `spoken` at once, and a target field with
// the focus.
struct Road
{
    Road()
    {
        logger = std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"), environment.root() + QStringLiteral("/logs"));
        telemetry = std::make_unique<ZidiSuiteTelemetryBus>(environment.root() + QStringLiteral("/telemetry"));
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(environment.root() + QStringLiteral("/store"));
        services.logger = logger.get();
        services.clock = &clock;
        services.telemetry = telemetry.get();
        services.makeLiveSession = [] {
            auto session = std::make_shared<ScriptedLiveSession>();
            session->finalText = spoken;
            return session;
        };
        model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    }
    bool ready()
    {
        return ZidiInjectionTarget::setAccessibilityEnabled(true) && target.start()
            && target.focus(QStringLiteral("plain"));
    }
    // Runs the event loop until the status is `kind`: woken by the model's
    // own notification, so the time measured is the model's.
    bool waitForStatus(DictationStatus::Kind kind)
    {
        if (model->dictationStatus().kind() == kind)
            return true;
        QEventLoop loop;
        QObject::connect(model.get(), &VoiceStudioViewModel::dictationStatusChanged, &loop, [&] {
            if (model->dictationStatus().kind() == kind)
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return model->dictationStatus().kind() == kind;
    }
    // The dictation's final text reached the field; the field is emptied
    // for the next round.
    bool insertedAndCleared()
    {
        const QString finalText = model->history().isEmpty() ? QString() : model->history().constFirst().finalText;
        const bool inserted = !finalText.isEmpty()
            && QTest::qWaitFor([&] { return target.field(QStringLiteral("plain")) == finalText; }, 10000);
        return target.command("clear plain", "cleared") && inserted;
    }

    ZidiTestEnvironment environment;
    std::unique_ptr<ZidiAppLogger> logger;
    std::unique_ptr<ZidiSuiteTelemetryBus> telemetry;
    ZidiFakeClock clock;
    std::unique_ptr<VoiceStudioViewModel> model;
    ZidiInjectionTarget target;
};

// Rounds of a toggle to listening and a toggle to the text inserted; the
// time reported is the leg that ends in `timed`.
void dictationRounds(benchmark::State &state, DictationStatus::Kind timed)
{
    Road road;
    if (!road.ready()) {
        state.SkipWithError("the injection target did not start");
        return;
    }
    for (auto _ : state) {
        for (const DictationStatus::Kind leg : {DictationStatus::Kind::listening, DictationStatus::Kind::injected}) {
            QElapsedTimer timer;
            timer.start();
            road.model->toggleDictation();
            if (!road.waitForStatus(leg)) {
                state.SkipWithError(leg == DictationStatus::Kind::listening ? "dictation did not start listening"
                                                                           : "dictation did not finish");
                return;
            }
            if (leg == timed)
                state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        }
        if (!road.insertedAndCleared()) {
            state.SkipWithError("the text did not reach the field");
            return;
        }
    }
}

void BM_HotkeyToListening(benchmark::State &state)
{
    state.SetLabel("target: under 100 ms");
    dictationRounds(state, DictationStatus::Kind::listening);
}
BENCHMARK(BM_HotkeyToListening)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StopToInserted(benchmark::State &state)
{
    state.SetLabel("target: under 20 ms");
    dictationRounds(state, DictationStatus::Kind::injected);
}
BENCHMARK(BM_StopToInserted)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
