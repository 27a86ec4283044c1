// Speed of the image services on screen-sized pictures: text recognition
// of a 1080p screenshot-like page (40 lines of 16 px text; target under
// 1.5 s), a feature print of 1080p (under 10 ms) and a distance (under
// 50 ns), and the registration of two 1080p frames (under 250 ms).

#include "RedaZav/Vision/ZidiVisionServices.h"
#include "tests/RedaZav/Vision/ZidiVisionFixtures.h"
#include "tests/support/ZidiBenchmarkMain.h"

#include <QGuiApplication>

namespace {

const QSize k1080p(1920, 1080);

void textRecognition(benchmark::State &state)
{
    const QImage page = ZidiVisionFixtures::screenshot(k1080p, 40, 16);
    const bool accurate = state.range(0) != 0;
    for (auto _ : state) {
        auto result = ZidiVisionServices::recognizeText(page, {QStringLiteral("en")}, accurate);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(textRecognition)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void featurePrint(benchmark::State &state)
{
    const QImage page = ZidiVisionFixtures::screenshot(k1080p, 40, 16);
    for (auto _ : state) {
        auto print = ZidiVisionServices::featurePrint(page);
        benchmark::DoNotOptimize(print);
    }
}
BENCHMARK(featurePrint)->Unit(benchmark::kMillisecond);

void printDistance(benchmark::State &state)
{
    const ZidiFeaturePrint a(0x0123456789abcdefULL);
    ZidiFeaturePrint b(0xfedcba9876543210ULL);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a.distance(b));
    }
}
BENCHMARK(printDistance);

void registration(benchmark::State &state)
{
    const QImage canvas = ZidiVisionFixtures::texture(QSize(2000, 1160), 3);
    const QImage from = canvas.copy(QRect(QPoint(40, 40), k1080p));
    const QImage to = canvas.copy(QRect(QPoint(53, 33), k1080p));
    for (auto _ : state) {
        auto offset = ZidiVisionServices::translationalOffset(from, to);
        benchmark::DoNotOptimize(offset);
    }
}
BENCHMARK(registration)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QGuiApplication)
