// Window chrome: one pointer move during a panel drag (target under 50 µs)
// and the title-bar observer on a resize that changes nothing (under 10 µs,
// no signal).
#include "RedaZav/WindowChrome/ZidiDraggableFloatingPanel.h"
#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"

#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

// Sends hand-made mouse and resize events to widgets that are never shown, so the handlers are
// timed without real input. sendEvent returns only after the event is handled, which keeps the
// whole cost inside the pass. The drag run presses once and then times one move per pass; the
// resize run also fails if metrics are published.
static void BM_DragMove(benchmark::State &state)
{
    ZidiDraggableFloatingPanel panel;
    auto *label = new QLabel(QStringLiteral("drag"), &panel);
    (new QVBoxLayout(&panel))->addWidget(label);
    panel.resize(200, 100);
    QPoint pointer(100, 100);
    // The lambda holds pointer by reference, so assigning to it in the loop moves the position the
    // panel is told.
    panel.screenPointerLocationProvider = [&pointer] { return pointer; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press comes before the loop because the moves continue a drag it begins.
    QCoreApplication::sendEvent(label, &press);
    int step = 0;
    for (auto _ : state) {
        // x runs from 110 to 159 and starts over, so each move differs from the one before.
        pointer = QPoint(110 + (step++ % 50), 110);
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(pointer), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(label, &move);
    }
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMicrosecond);

static void BM_ObserverUnchangedResize(benchmark::State &state)
{
    QWidget window;
    ZidiTitlebarMetricsStore *store = ZidiTitlebarMetricsStore::install(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
    int published = 0;
    QObject::connect(store, &ZidiTitlebarMetricsStore::metricsChanged, [&published] { ++published; });
    const int before = published;
    for (auto _ : state) {
        // Old and new size are equal, which makes this the unchanged case.
        QResizeEvent resize(QSize(500, 300), QSize(500, 300));
        QCoreApplication::sendEvent(&window, &resize);
    }
    if (published != before)
        state.SkipWithError("an unchanged resize published metrics");
}
BENCHMARK(BM_ObserverUnchangedResize)->Unit(benchmark::kMicrosecond);

ZIDI_BENCHMARK_MAIN(QApplication)
