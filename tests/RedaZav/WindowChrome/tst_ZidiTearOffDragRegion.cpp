/*
 * Drags with an X11 pointer from inside a tear-off region past the edge of its window and checks
 * which callbacks follow. Both callbacks write to one log, the state as true or false and the drop
 * as its point, so the expected text fixes their order as well as their values. A row gives a path
 * of offsets from the middle of the frame's right edge; the test walks it step by step and
 * releases the button at the last one.
 */
#include "RedaZav/WindowChrome/ZidiTearOffDragRegion.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {
// What pointer events a widget received: releases, and the last position.
class PointerLog : public QObject
{
public:
    int releases = 0;
    // In screen coordinates, to compare directly with the point the pointer was sent to.
    QPoint lastMove;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        if (event->type() == QEvent::MouseMove)
            lastMove = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        return false;
    }
};
} // namespace

class tst_ZidiTearOffDragRegion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gestures_data()
    {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<QString>("reported");

        // Offsets from the window's frame: x past the right edge, y from the middle.
        QTest::newRow("3 px past the frame: nothing") << QList<QPoint>{{3, 0}} << "";
        // 60 px out reports true, 40 px back inside reports false, and the release there drops
        // nothing.
        QTest::newRow("out and back: no drop") << QList<QPoint>{{60, 0}, {-40, 0}} << "true false";
        // The drop text is a placeholder that gestures() replaces with the real screen point, so
        // the two literals have to stay the same.
        QTest::newRow("out and release: state, then the point") << QList<QPoint>{{60, 10}}
                                                                 << "true false drop(+60,+10)";
    }

    void gestures()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(QList<QPoint>, path);
        QFETCH(QString, reported);

        // Declared before the window, which destroys the region with it, so the list outlives the
        // callbacks that refer to it.
        QStringList log;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *region = new ZidiTearOffDragRegion([&log](bool outside) { log << (outside ? "true" : "false"); },
                                                 [&log](QPoint point) {
                                                     log << QStringLiteral("drop(%1,%2)").arg(point.x()).arg(point.y());
                                                 });
        layout->addWidget(region);
        window.setGeometry(300, 200, 240, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QRect frame = window.frameGeometry();
        // x plus width is the first column outside the frame; QRect::right() would be one less. A
        // frame at 300 that is 240 wide gives 540, and an offset of 3 gives 543.
        const QPoint edge(frame.x() + frame.width(), frame.center().y());
        ZidiX11TestClient pointer;
        // Pressed near the right edge, so a short way out is already 8 px of movement.
        const QPoint start = region->mapToGlobal(QPoint(region->width() - 12, region->height() / 2));
        PointerLog events;
        region->installEventFilter(&events);
        pointer.movePointer(start);
        pointer.pressButton();
        // Each step is waited for: the toolkit merges moves it has not seen yet.
        for (const QPoint &offset : path) {
            pointer.movePointer(edge + offset);
            // Moves outside the window still reach the region, because Qt keeps sending them to
            // the pressed widget until the release.
            QTRY_COMPARE(events.lastMove, edge + offset);
        }
        pointer.releaseButton();
        QTRY_COMPARE(events.releases, 1);
        QString expected = reported;
        const QPoint last = edge + path.last();
        // Changes nothing in rows without a drop. Otherwise the expected point is the last step's
        // place on the screen.
        expected.replace(QStringLiteral("drop(+60,+10)"), QStringLiteral("drop(%1,%2)").arg(last.x()).arg(last.y()));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(log.join(QLatin1Char(' ')), expected);
    }
};

QTEST_MAIN(tst_ZidiTearOffDragRegion)
#include "tst_ZidiTearOffDragRegion.moc"
