// One frame of the floating dictation pill while listening: badge, 24 bars,
// elapsed time, a line of live text and the buttons, painted into an image
// the pill's size. Target: under 1 ms a frame.
#include "VozoZodod/Shell/FloatingWaveformHUDView.h"

#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QImage>

namespace {

void BM_ListeningFrame(benchmark::State &state)
{
    FloatingWaveformHUDView view(ZidiProductPalette::deepCoral);
    QList<float> bars;
    for (int i = 0; i < 24; ++i)
        bars.append(0.15f + 0.8f * static_cast<float>((i * 7) % 11) / 10.0f);
    view.setState({DictationStatus::Kind::listening, QStringLiteral("bugün hava çok güzel ve toplantı saat üçte"),
                   bars, 75, VoiceLanguageMode::turkish, ZidiLanguage(ZidiLanguage::en)});
    view.resize(FloatingWaveformHUDView::hudWidth, FloatingWaveformHUDView::hudHeight);
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        view.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel("target: under 1 ms");
}
BENCHMARK(BM_ListeningFrame)->Unit(benchmark::kMicrosecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
