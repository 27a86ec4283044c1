/*
 * Drives a floating panel with pointer and key input sent through the X server, and checks when a
 * press becomes a drag of the panel, when a child keeps the press for itself, and how a drag ends.
 * init() builds a fresh panel whose callbacks append to m_log, so a test reads the order of events
 * from that one list. Input arrives some time after it is sent, so presses are confirmed through
 * the application-wide MoveCounter and later effects are polled for. What a test reads without
 * polling has to be settled already.
 */
#include "RedaZav/WindowChrome/ZidiCustomDragTrackingView.h"
#include "RedaZav/WindowChrome/ZidiDraggableFloatingPanel.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr quint32 escapeKeysym = 0xff1b;

// Counts the pointer presses and moves the application handed out.
class MoveCounter : public QObject
{
public:
    int presses = 0;
    int moves = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application also sees the event on its way through the QWindow, which is
        // skipped here. A press that a child ignores is offered to its parents and may count more
        // than once, so pressAt() asks for more than before, not for an exact number.
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        if (event->type() == QEvent::MouseMove)
            ++moves;
        return false;
    }
};

// Presses at `point` and waits until the application has seen the press, so
// the drag starts from there.
void pressAt(ZidiX11TestClient &pointer, MoveCounter &counter, QPoint point)
{
    pointer.movePointer(point);
    // Taken before the press is sent, so that its arrival cannot slip in ahead of the comparison.
    const int before = counter.presses;
    pointer.pressButton();
    QTRY_VERIFY(counter.presses > before);
}

} // namespace

class tst_ZidiDraggableFloatingPanel : public QObject
{
    Q_OBJECT

private:
    // Owns the widgets below as their Qt parent. The raw pointers are valid from init() until
    // cleanup() resets the panel.
    std::unique_ptr<ZidiDraggableFloatingPanel> m_panel;
    QLabel *m_background = nullptr;
    QLineEdit *m_field = nullptr;
    QSlider *m_slider = nullptr;
    QWidget *m_marked = nullptr;
    QLabel *m_insideMarked = nullptr;
    QPushButton *m_button = nullptr;
    QStringList m_log;
    QPoint m_origin;
    std::unique_ptr<ZidiX11TestClient> m_pointer;
    std::unique_ptr<MoveCounter> m_counter;

    // Presses on `widget`'s centre, waits for the press to arrive, then
    // moves the pointer by `offset`; returns the start point.
    QPoint pressAndMove(QWidget *widget, QPoint offset)
    {
        const QPoint start = centreOf(widget);
        pressAt(*m_pointer, *m_counter, start);
        // The target is absolute. A test that moves on from the returned start point does not add
        // to this offset.
        m_pointer->movePointer(start + offset);
        return start;
    }

    QPoint centreOf(QWidget *widget) const { return widget->mapToGlobal(widget->rect().center()); }

private Q_SLOTS:
    void init()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        // One test object serves all test functions and data rows, so entries of the previous one
        // would still be here.
        m_log.clear();
        m_panel = std::make_unique<ZidiDraggableFloatingPanel>();
        auto *layout = new QVBoxLayout(m_panel.get());
        m_background = new QLabel(QStringLiteral("Drag me"), m_panel.get());
        m_background->setMinimumHeight(40);
        m_field = new QLineEdit(m_panel.get());
        m_slider = new QSlider(Qt::Horizontal, m_panel.get());
        m_marked = new QWidget(m_panel.get());
        m_marked->setMinimumHeight(30);
        ZidiCustomDragTrackingView::mark(m_marked);
        // The mark sits on the parent only. A press on this label therefore tests that the mark
        // covers children as well.
        m_insideMarked = new QLabel(QStringLiteral("inside"), m_marked);
        m_button = new QPushButton(QStringLiteral("Press"), m_panel.get());
        for (QWidget *widget : {static_cast<QWidget *>(m_background), static_cast<QWidget *>(m_field),
                                static_cast<QWidget *>(m_slider), m_marked, static_cast<QWidget *>(m_button)})
            layout->addWidget(widget);
        m_panel->onDragBegan = [this](QRect) { m_log << QStringLiteral("began"); };
        m_panel->onDragMoved = [this](QRect frame) { m_log << QStringLiteral("moved %1,%2").arg(frame.x()).arg(frame.y()); };
        m_panel->onDragEnded = [this](QPoint) { m_log << QStringLiteral("ended"); };
        m_panel->onDragCancelled = [this] { m_log << QStringLiteral("cancelled"); };
        m_panel->onEscapePressed = [this] { m_log << QStringLiteral("escape"); };
        m_panel->setGeometry(300, 200, 260, 240);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // Read back after the panel is on screen, because a window manager may place it elsewhere
        // than at the 300, 200 asked for.
        m_origin = m_panel->pos();
        m_pointer = std::make_unique<ZidiX11TestClient>();
        m_counter = std::make_unique<MoveCounter>();
        qApp->installEventFilter(m_counter.get());
    }

    void cleanup()
    {
        m_counter.reset();
        m_pointer.reset();
        m_panel.reset();
    }

    void thresholdThenFullDelta()
    {
        const QPoint start = pressAndMove(m_background, QPoint(3, 0));
        QTRY_VERIFY(m_counter->moves > 0);
        QCOMPARE(m_panel->pos(), m_origin);
        QVERIFY(m_log.isEmpty());

        // Measured from the press, not from the 3 px already travelled. The panel must end at
        // exactly +40, +30, so the distance used up by the threshold is made good and not lost.
        m_pointer->movePointer(start + QPoint(40, 30));
        QTRY_COMPARE(m_panel->pos(), m_origin + QPoint(40, 30));
        // Only the first two entries are fixed, as more moves may follow. The first reported frame
        // is already the final one, so the panel catches up in a single step.
        QCOMPARE(m_log.mid(0, 2), (QStringList{QStringLiteral("began"), QStringLiteral("moved %1,%2")
                                                                             .arg(m_panel->frameGeometry().x())
                                                                             .arg(m_panel->frameGeometry().y())}));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
        m_pointer->releaseButton();
        QTRY_COMPARE(m_log.last(), QStringLiteral("ended"));
        // Null means that no override cursor is left on Qt's stack, so what the drag pushed has
        // been popped again.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void controlsKeepTheirDrag_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("line edit") << "field";
        QTest::newRow("slider") << "slider";
        QTest::newRow("child of a marked widget") << "marked";
    }

    void controlsKeepTheirDrag()
    {
        QFETCH(QString, target);
        QWidget *widget = target == QLatin1String("field") ? static_cast<QWidget *>(m_field)
            : target == QLatin1String("slider")             ? static_cast<QWidget *>(m_slider)
                                                            : static_cast<QWidget *>(m_insideMarked);
        // The same offset drags the panel in thresholdThenFullDelta(), so it is not for lack of
        // distance that the panel stays put here.
        pressAndMove(widget, QPoint(40, 30));
        QTRY_VERIFY(m_counter->moves > 0);
        m_pointer->releaseButton();
        QCOMPARE(m_panel->pos(), m_origin);
        QVERIFY(m_log.isEmpty());
    }

    void releaseOverAButtonDoesNotClick()
    {
        QSignalSpy clicked(m_button, &QPushButton::clicked);
        // The panel follows the pointer by the same 30, 20, so the pointer is still over the
        // button at the release. An ordinary button would report a click there.
        pressAndMove(m_button, QPoint(30, 20));
        QTRY_COMPARE(m_panel->pos(), m_origin + QPoint(30, 20));
        m_pointer->releaseButton();
        QTRY_COMPARE(m_log.last(), QStringLiteral("ended"));
        QVERIFY(!m_button->isDown());
        QCOMPARE(clicked.count(), 0);
    }

    void escapeCancelsThenEscapes()
    {
        // The Escape key goes to the active window, so the panel has to be active before the key
        // is tapped.
        m_panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
        pressAndMove(m_background, QPoint(20, 0));
        QTRY_VERIFY(m_panel->isDragging());
        m_pointer->tap({escapeKeysym});
        QTRY_COMPARE(m_log.last(), QStringLiteral("escape"));
        // One key press gives two entries during a drag: the cancellation first, then the key
        // itself.
        QCOMPARE(m_log.at(m_log.size() - 2), QStringLiteral("cancelled"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        m_pointer->releaseButton();

        // Escape without a drag only reports the key.
        m_log.clear();
        // The whole list is compared, so a cancellation reported without a drag would fail here.
        m_pointer->tap({escapeKeysym});
        QTRY_COMPARE(m_log, QStringList{QStringLiteral("escape")});
    }

    void hidingAbandonsTheDrag()
    {
        // Once the panel is gone the release lands on whatever lies below;
        // a window of ours, so the window manager's desktop menu stays shut.
        QWidget desk;
        desk.setGeometry(m_panel->frameGeometry().adjusted(-60, -60, 60, 60));
        desk.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk));
        // The desk window was shown later and covers the panel's place. Without this it could take
        // the press.
        m_panel->raise();
        pressAndMove(m_background, QPoint(20, 10));
        QTRY_VERIFY(m_panel->isDragging());
        m_panel->hide();
        // Not polled: hide() itself has to cancel the drag and restore the cursor before it
        // returns.
        QCOMPARE(m_log.last(), QStringLiteral("cancelled"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        m_pointer->releaseButton();
    }
};

QTEST_MAIN(tst_ZidiDraggableFloatingPanel)
#include "tst_ZidiDraggableFloatingPanel.moc"
