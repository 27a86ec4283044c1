// The view model's own costs on the GUI thread: one audio frame (tracker,
// throttle, published values) and one settings save (file, whisper
// inspection, keyring query). Targets: under 50 µs a frame, under 5 ms a save.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

std::unique_ptr<VoiceStudioViewModel> makeModel(const QTemporaryDir &folder, ZidiFakeClock &clock, ZidiAppLogger &logger)
{
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(folder.filePath(QStringLiteral("store")));
    services.clock = &clock;
    services.logger = &logger;
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

void BM_AudioFrameOnTheGuiThread(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiFakeClock clock;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs")));
    const auto model = makeModel(folder, clock, logger);
    // 20 ms of a 440 Hz tone at 16 kHz, the capture's usual frame.
    std::vector<float> frame(320);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0));
    for (auto _ : state) {
        clock.advance(0.02);
        model->handleIncomingAudioSamples(frame, 0.02, true);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_AudioFrameOnTheGuiThread);

void BM_PersistSettings(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiFakeClock clock;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs")));
    const auto model = makeModel(folder, clock, logger);
    VoiceSettings settings = model->settings();
    for (auto _ : state) {
        settings.removeFillers = !settings.removeFillers;
        model->setSettings(settings);
        model->persistSettings();
    }
    state.SetLabel("target: under 5 ms");
}
BENCHMARK(BM_PersistSettings)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
