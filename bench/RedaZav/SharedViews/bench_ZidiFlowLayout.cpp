// Laying out 200 chips (target: under 0.2 ms), as the pure passes and through
// the widget layout. Run by hand: build/bench/RedaZav/SharedViews/bench_ZidiFlowLayout
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

// Times the flow layout on 200 chips, first as plain geometry and then through real widgets. Both
// runs take their sizes from here and lay out at a width of 600 with spacings of 6, and their
// setup stays outside the timed loop.
QList<QSizeF> chipSizes()
{
    QList<QSizeF> sizes;
    // Widths step through 40, 77, 114, 71 and so on; 37 and 80 share no factor, so all 80 widths
    // from 40 to 119 occur before one repeats.
    for (int i = 0; i < 200; ++i)
        sizes.append(QSizeF(40 + (i * 37) % 80, 22));
    return sizes;
}

void measureAndPlace(benchmark::State &state)
{
    const QList<QSizeF> sizes = chipSizes();
    for (auto _ : state) {
        // The measured size becomes the bounds for placing, so this pass has to come first.
        const ZidiFlowLayout::Flow measured = ZidiFlowLayout::measure(sizes, 600, 6, 6);
        benchmark::DoNotOptimize(ZidiFlowLayout::place(sizes, QRectF(QPointF(), measured.size), 6, 6));
    }
}
BENCHMARK(measureAndPlace)->Unit(benchmark::kMicrosecond);

void widgetLayout(benchmark::State &state)
{
    QWidget host;
    auto *flow = new ZidiFlowLayout(6, 6, &host);
    for (const QSizeF &size : chipSizes()) {
        auto *chip = new QWidget;
        chip->setFixedSize(size.toSize());
        flow->addWidget(chip);
    }
    for (auto _ : state) {
        const int height = flow->heightForWidth(600);
        flow->setGeometry(QRect(0, 0, 600, height));
    }
}
BENCHMARK(widgetLayout)->Unit(benchmark::kMicrosecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
