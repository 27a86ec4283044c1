// The Studio views' costs on the GUI thread over a full history (500
// dictations): building the Dictation & History tab (target under 50 ms),
// one search keystroke (under 16 ms), one tab switch of the root view
// (under 50 ms) and one waveform update from the microphone (under 1 ms).
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Views/MainVoiceStudioView.h"

#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalAIStores.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

// A view model whose stored history holds 500 dictations.
struct FullStudio
{
    FullStudio()
    {
        QList<DictationHistoryItem> history;
        for (int i = 0; i < 500; ++i) {
            DictationHistoryItem item;
            item.id = QUuid::createUuid();
            item.timestamp = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
            item.rawText = QStringLiteral("um dictation number %1 about the quarterly report and the team").arg(i);
            item.finalText = QStringLiteral("Dictation number %1 about the quarterly report and the team.").arg(i);
            item.durationSeconds = 4.2;
            item.targetAppName = QStringLiteral("thunderbird");
            history.append(item);
        }
        const QString store = folder.filePath(QStringLiteral("store"));
        VoiceStorageService(store).saveHistory(history);
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(store);
        services.clock = &clock;
        services.logger = &logger;
        model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    }

    QTemporaryDir folder;
    ZidiFakeClock clock;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs"))};
    std::unique_ptr<VoiceStudioViewModel> model;
    // The header's credits pill asks a local account server; these tabs show no catalog.
    ZidiLocalAIStores stores{folder.filePath(QStringLiteral("ai")), QByteArray()};
};

void BM_DictationTabBuild(benchmark::State &state)
{
    FullStudio studio;
    for (auto _ : state) {
        DictationHistoryTabView tab(*studio.model);
        tab.resize(1100, 680);
        tab.show();
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_DictationTabBuild)->Unit(benchmark::kMillisecond);

// The floor under BM_DictationTabBuild: an empty top-level window of the same
// size shown, painted once and closed (native window, backing store, first
// fill). On a loaded X server this alone takes a good share of the figure.
void BM_EmptyWindowReference(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(1100, 680);
        window.show();
        QCoreApplication::processEvents();
    }
    state.SetLabel("reference for the tab build");
}
BENCHMARK(BM_EmptyWindowReference)->Unit(benchmark::kMillisecond);

// One keystroke per round in the search field of a shown tab, the queries in turn.
void typeQueries(benchmark::State &state, const QStringList &queries)
{
    FullStudio studio;
    DictationHistoryTabView tab(*studio.model);
    tab.resize(1100, 680);
    tab.show();
    QCoreApplication::processEvents();
    QLineEdit *search = tab.searchField();
    int i = 0;
    for (auto _ : state) {
        const QString query = queries.at(i++ % queries.size());
        search->setText(query);
        Q_EMIT search->textEdited(query);
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 16 ms");
}

// Each query matches every dictation: the list stays as it is.
void BM_SearchKeystroke(benchmark::State &state)
{
    typeQueries(state, {QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("rep"), QString()});
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Keystrokes that change what the list shows: the 111 dictations whose
// number starts with 4, the 11 of 42x, one, and back to all.
void BM_SearchKeystrokeNarrowing(benchmark::State &state)
{
    typeQueries(state, {QStringLiteral("number 4"), QStringLiteral("number 42"), QStringLiteral("number 421"),
                        QStringLiteral("number 42"), QStringLiteral("number 4"), QString()});
}
BENCHMARK(BM_SearchKeystrokeNarrowing)->Unit(benchmark::kMillisecond);

void BM_TabSwitch(benchmark::State &state)
{
    FullStudio studio;
    MainVoiceStudioView view(*studio.model, {studio.stores.creditsStore.get(), studio.stores.catalogStore.get()},
                             ZidiProductPalette::deepCoral);
    view.resize(1100, 730);
    view.show();
    QCoreApplication::processEvents();
    bool dictation = false;
    for (auto _ : state) {
        studio.model->setSelectedTab(dictation ? VoiceStudioTab::dictation : VoiceStudioTab::versionLogs);
        dictation = !dictation;
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

void BM_WaveformUpdate(benchmark::State &state)
{
    FullStudio studio;
    DictationHistoryTabView tab(*studio.model);
    tab.resize(1100, 680);
    tab.show();
    QCoreApplication::processEvents();
    std::vector<float> frame(640);
    double phase = 0;
    for (auto _ : state) {
        // One 40 ms frame: past the throttle, so the bars are published and repainted.
        for (float &sample : frame)
            sample = 0.4f * float(std::sin(phase += 0.17));
        studio.clock.advance(0.04);
        studio.model->handleIncomingAudioSamples(frame, 0.04, false);
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 1 ms");
}
BENCHMARK(BM_WaveformUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
