#include "RedaZav/WindowChrome/ZidiSidebarTitlebarClearance.h"
#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"
#include "RedaZav/WindowChrome/ZidiUnifiedHeaderBar.h"
#include "RedaZav/WindowChrome/ZidiUnifiedTitlebar.h"
#include "RedaZav/WindowChrome/ZidiWindowDragArea.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <limits>

using Metrics = ZidiUnifiedTitlebarMetrics;
using Action = ZidiWindowDragArea::DoubleClickAction;

namespace {

QString describe(const Metrics &m)
{
    return QStringLiteral("(%1, %2, %3, %4, %5)")
        .arg(QString::number(m.leadingClearance, 'g', 10), QString::number(m.trafficLightCenterY, 'g', 10),
             QString::number(m.trafficLightBottomY, 'g', 10), QString::number(m.sidebarTopClearance, 'g', 10))
        .arg(m.isFullScreen ? QStringLiteral("true") : QStringLiteral("false"));
}

// A window whose content root carries a title-bar store, with a header row.
struct StudioLikeWindow
{
    QWidget window;
    ZidiTitlebarMetricsStore *store = nullptr;
    ZidiUnifiedHeaderBar *header = nullptr;

    StudioLikeWindow()
    {
        store = ZidiTitlebarMetricsStore::install(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        header = new ZidiUnifiedHeaderBar(new QLabel(QStringLiteral("Header")));
        layout->addWidget(header);
        layout->addStretch();
        window.setGeometry(200, 150, 480, 320);
    }
};

// What the pointer did over a window, as the window received it: the last
// place it moved to (screen coordinates) and how many left releases
// arrived. A window whose move the window manager still runs receives
// neither. (After a window manager's move the window may still think the
// button is held, so a move counts whatever buttons it reports.)
class PointerWatch : public QObject
{
public:
    explicit PointerWatch(QWidget *window) { window->windowHandle()->installEventFilter(this); }

    QPoint movedTo;
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            movedTo = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                ++releases;
        }
        return false;
    }
};

// Counts the mouse events that reach one widget.
class EventCounter : public QObject
{
public:
    EventCounter(QWidget *widget, int *count) : m_count(count) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            ++*m_count;
            break;
        default:
            break;
        }
        return false;
    }

private:
    int *m_count;
};

// Window managers answer late on a busy machine: a gesture's outcome is
// waited for this long.
constexpr int gestureWaitMs = 15000;

} // namespace

class tst_ZidiUnifiedTitlebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void calculate_data()
    {
        QTest::addColumn<qreal>("maxX");
        QTest::addColumn<qreal>("centerY");
        QTest::addColumn<qreal>("bottomY");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<qreal>("gap");
        QTest::addColumn<QString>("expected");

        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        // A 500 px window whose buttons span 472 to 486 from its bottom.
        QTest::newRow("measured buttons") << 68.0 << 21.0 << 28.0 << false << 14.0 << "(82, 21, 28, 42, false)";
        QTest::newRow("nothing measured") << 0.0 << 0.0 << 0.0 << false << 14.0 << "(93, 26, 23, 37, false)";
        QTest::newRow("full screen ignores the buttons") << 68.0 << 21.0 << 28.0 << true << 14.0
                                                          << "(16, 26, 0, 16, true)";
        QTest::newRow("fractions round the insets up") << 67.2 << 20.5 << 27.3 << false << 14.0
                                                        << "(82, 20.5, 27.3, 42, false)";
        QTest::newRow("NaN counts as not measured") << nan << nan << nan << false << 14.0 << "(93, 26, 23, 37, false)";
        QTest::newRow("negative counts as not measured") << -5.0 << -1.0 << -3.0 << false << 14.0
                                                          << "(93, 26, 23, 37, false)";
        QTest::newRow("infinite counts as not measured")
            << std::numeric_limits<qreal>::infinity() << 21.0 << 28.0 << false << 14.0 << "(93, 21, 28, 42, false)";
        QTest::newRow("NaN gap takes the standard gap") << 68.0 << 21.0 << 28.0 << false << nan
                                                         << "(82, 21, 28, 42, false)";
        QTest::newRow("huge stays what was measured") << 1e6 << 21.0 << 28.0 << false << 14.0
                                                       << "(1000014, 21, 28, 42, false)";
    }

    void calculate()
    {
        QFETCH(qreal, maxX);
        QFETCH(qreal, centerY);
        QFETCH(qreal, bottomY);
        QFETCH(bool, fullScreen);
        QFETCH(qreal, gap);
        QFETCH(QString, expected);
        QCOMPARE(describe(Metrics::calculate(maxX, centerY, bottomY, fullScreen, 16, gap, 14)), expected);
    }

    void configureRecordsTheLayout()
    {
        QWidget window;
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
        QObject *first = ZidiUnifiedTitlebar::marker(&window);
        QVERIFY(first);
        QCOMPARE(first->objectName(), QStringLiteral("com.zezuvaded.unifiedTitlebar"));
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
        QCOMPARE(ZidiUnifiedTitlebar::marker(&window), first);

        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::fullHeightSidebar);
        QCOMPARE(ZidiUnifiedTitlebar::marker(&window), nullptr);
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::fullHeightSidebar);
        QCOMPARE(ZidiUnifiedTitlebar::marker(&window), nullptr);

        // A record of another name: kept by the sidebar layout, replaced by the header.
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
        ZidiUnifiedTitlebar::marker(&window)->setObjectName(QStringLiteral("someone.else"));
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::fullHeightSidebar);
        QCOMPARE(ZidiUnifiedTitlebar::marker(&window)->objectName(), QStringLiteral("someone.else"));
        ZidiUnifiedTitlebar::configure(&window, ZidiUnifiedTitlebarMode::unifiedHeader);
        QCOMPARE(ZidiUnifiedTitlebar::marker(&window)->objectName(), QStringLiteral("com.zezuvaded.unifiedTitlebar"));
        QCOMPARE(window.findChildren<QObject *>(QStringLiteral("someone.else")).size(), 0);
    }

    void withoutAStoreTheDefaultsApply()
    {
        QWidget loose;
        auto *layout = new QVBoxLayout(&loose);
        auto *header = new ZidiUnifiedHeaderBar(new QLabel(QStringLiteral("x")));
        auto *sidebar = new ZidiSidebarTitlebarClearance(new QLabel(QStringLiteral("y")), 8);
        layout->addWidget(header);
        layout->addWidget(sidebar);
        QCOMPARE(describe(ZidiTitlebarMetricsStore::metricsFor(header)), QStringLiteral("(93, 26, 33, 37, false)"));
        QCOMPARE(header->layout()->contentsMargins(), QMargins(93, 8, 18, 8));
        QCOMPARE(header->minimumHeight(), 52);
        QCOMPARE(sidebar->layout()->contentsMargins().top(), 45);
    }

    // Which windows have their buttons in a frame the window manager draws
    // (only the content margin to keep clear) and which may carry them in
    // the content (the full clearance).
    void measureByWindowKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qreal>("contentLeading");
        QTest::addColumn<QString>("expected");

        QTest::newRow("framed window") << 0 << 16.0 << "(16, 26, 23, 16, false)";
        QTest::newRow("framed window, its own margin") << 0 << 24.0 << "(24, 26, 23, 24, false)";
        QTest::newRow("framed window, NaN margin") << 0 << std::numeric_limits<qreal>::quiet_NaN()
                                                   << "(16, 26, 23, 16, false)";
        QTest::newRow("framed dialog") << 1 << 16.0 << "(16, 26, 23, 16, false)";
        QTest::newRow("frameless window") << 2 << 16.0 << "(93, 26, 23, 37, false)";
        QTest::newRow("popup") << 3 << 16.0 << "(93, 26, 23, 37, false)";
        QTest::newRow("widget inside a window") << 4 << 16.0 << "(93, 26, 23, 37, false)";
        QTest::newRow("no window") << 5 << 16.0 << "(93, 26, 23, 37, false)";
    }

    void measureByWindowKind()
    {
        QFETCH(int, kind);
        QFETCH(qreal, contentLeading);
        QFETCH(QString, expected);

        QWidget parent;
        QWidget window(kind == 4 ? &parent : nullptr);
        if (kind == 1)
            window.setWindowFlags(Qt::Dialog);
        else if (kind == 2)
            window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        else if (kind == 3)
            window.setWindowFlags(Qt::Popup);
        const QWidget *measured = kind == 5 ? nullptr : &window;
        QCOMPARE(describe(ZidiUnifiedTitlebar::measure(measured, contentLeading, 14)), expected);
    }

    void realWindowPublishesOnChangeOnly_data()
    {
        QTest::addColumn<bool>("frameless");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("sidebarTop");

        QTest::newRow("framed by the window manager") << false << 16 << 16;
        QTest::newRow("frameless") << true << 93 << 37;
    }

    void realWindowPublishesOnChangeOnly()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(bool, frameless);
        QFETCH(int, leading);
        QFETCH(int, sidebarTop);
        const QString normal = QStringLiteral("(%1, 26, 23, %2, false)").arg(leading).arg(sidebarTop);
        StudioLikeWindow studio;
        if (frameless)
            studio.window.setWindowFlag(Qt::FramelessWindowHint);
        QSignalSpy published(studio.store, &ZidiTitlebarMetricsStore::metricsChanged);
        studio.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.window));
        QTRY_COMPARE(describe(studio.store->metrics()), normal);
        QCOMPARE(studio.header->layout()->contentsMargins().left(), leading);
        const int afterShow = int(published.count());

        for (const int width : {500, 520, 540})
            studio.window.resize(width, 330);
        QTRY_COMPARE(studio.window.width(), 540);
        QCOMPARE(published.count(), afterShow);

        studio.window.showFullScreen();
        QTRY_COMPARE(describe(studio.store->metrics()), QStringLiteral("(16, 26, 0, 16, true)"));
        QCOMPARE(studio.header->layout()->contentsMargins().left(), 16);
        studio.window.showNormal();
        QTRY_COMPARE(describe(studio.store->metrics()), normal);
        QCOMPARE(studio.header->layout()->contentsMargins().left(), leading);
        QVERIFY(ZidiUnifiedTitlebar::marker(&studio.window));
    }

    // A user's gestures on empty header space, on the test desktop and once
    // more under openbox and xfwm4, whose moves take the pointer: a click or
    // a tap leaves the window where it is and the pointer free, a fast
    // double click zooms, a drag moves the window with the pointer.
    void headerGesturesOnTheDesktop_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("maximized");

        QTest::newRow("tap") << "tap" << false;
        QTest::newRow("tap on a maximized window") << "tap" << true;
        QTest::newRow("click that wobbles 2 px") << "wobble" << false;
        QTest::newRow("fast double click zooms") << "double click" << false;
        QTest::newRow("drag") << "drag" << false;
    }

    void headerGesturesOnTheDesktop()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(QString, gesture);
        QFETCH(bool, maximized);

        // The desktop's double-click setting, without asking the desktop.
        QTemporaryDir bin;
        zidiWriteFile(bin.filePath(QStringLiteral("gsettings")), "#!/bin/sh\necho \"'toggle-maximize'\"\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ZidiTestEnvironment environment;
        environment.set("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));

        StudioLikeWindow studio;
        if (maximized)
            studio.window.showMaximized();
        else
            studio.window.show();
        studio.window.activateWindow();
        // Active means the window manager has placed it: positions hold.
        QVERIFY(QTest::qWaitForWindowActive(&studio.window));
        if (maximized)
            QTRY_VERIFY_WITH_TIMEOUT(studio.window.isMaximized(), gestureWaitMs);
        PointerWatch watch(&studio.window);
        ZidiX11TestClient pointer;
        QVERIFY(pointer.isConnected());
        QSignalSpy dragged(studio.header->dragArea(), &ZidiWindowDragArea::dragStarted);
        QSignalSpy zoomed(studio.header->dragArea(), &ZidiWindowDragArea::doubleClickHandled);
        // Empty header space, right of the label.
        const auto headerPoint = [&studio] {
            return studio.header->mapToGlobal(QPoint(studio.header->width() - 30, 20));
        };
        const QPoint start = headerPoint();
        pointer.movePointer(start);
        QTRY_COMPARE_WITH_TIMEOUT(watch.movedTo, start, gestureWaitMs);
        const QRect before = studio.window.frameGeometry();

        // Whatever the gesture, the pointer ends free: moving it on reaches
        // the window, and the window stays where it was left. (A window
        // manager ends its own grab a moment after the release: the pointer
        // goes back and forth by a pixel until a move reaches the window.)
        const auto pointerIsFree = [&](const QPoint &offset) {
            const QRect left = studio.window.frameGeometry();
            const QPoint there = studio.header->mapToGlobal(QPoint(studio.header->width() / 2, 20)) + offset;
            int nudge = 0;
            const auto reached = [&] {
                pointer.movePointer(there + QPoint(++nudge % 2, 0));
                return (watch.movedTo - there).manhattanLength() <= 1;
            };
            QTRY_VERIFY_WITH_TIMEOUT(reached(), gestureWaitMs);
            QCOMPARE(studio.window.frameGeometry(), left);
        };

        if (gesture == QLatin1String("tap") || gesture == QLatin1String("wobble")) {
            pointer.pressButton();
            if (gesture == QLatin1String("wobble"))
                pointer.movePointer(start + QPoint(2, 1));
            pointer.releaseButton();
            QTRY_COMPARE_WITH_TIMEOUT(watch.releases, 1, gestureWaitMs);
            pointerIsFree(QPoint(-40, 6));
            QCOMPARE(studio.window.frameGeometry(), before);
            QCOMPARE(studio.window.isMaximized(), maximized);
            QCOMPARE(dragged.count(), 0);
        } else if (gesture == QLatin1String("double click")) {
            // Paced as a quick hand clicks (80 ms from press to press): a
            // window manager that takes each press on its way to the window
            // may drop a second click that comes 1 ms after the first.
            pointer.pressButton();
            QTest::qWait(30);
            pointer.releaseButton();
            QTest::qWait(50);
            pointer.pressButton();
            QTest::qWait(30);
            pointer.releaseButton();
            QTRY_VERIFY_WITH_TIMEOUT(studio.window.isMaximized(), gestureWaitMs);
            QCOMPARE(zoomed.count(), 1);
            // The state comes before the new frame, and the new size may come
            // before the new place: wait for the frame to cover the screen
            // (its borders may lie just outside it, as xfwm4's do).
            QTRY_VERIFY_WITH_TIMEOUT(
                studio.window.frameGeometry().contains(studio.window.screen()->availableGeometry()),
                gestureWaitMs);
            pointerIsFree(QPoint(-40, 6));
            QCOMPARE(dragged.count(), 0);
        } else {
            // As the server has it: the window manager may tell the window
            // where it went only at the release.
            const quint32 window = quint32(studio.window.winId());
            const QPoint pressedAt = pointer.screenPosition(window);
            pointer.watchPointerGrabs(window);
            pointer.pressButton();
            // Past the threshold: the window manager (or the window itself)
            // takes over from here.
            pointer.movePointer(start + QPoint(6, 0));
            QVERIFY(dragged.wait(gestureWaitMs));
            // The window manager took the pointer, or the window followed it.
            QTRY_VERIFY_WITH_TIMEOUT(pointer.pointerWasGrabbed() || pointer.screenPosition(window) != pressedAt,
                                     gestureWaitMs);
            const QPoint origin = pointer.screenPosition(window);
            for (int step = 1; step <= 6; ++step) {
                pointer.movePointer(start + QPoint(6 + 10 * step, 8 * step));
                // From where the move began, the window follows the
                // pointer's travel to within the threshold.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    (pointer.screenPosition(window) - origin - QPoint(10 * step, 8 * step)).manhattanLength() <= 8,
                    qPrintable(QStringLiteral("step %1: window at %2,%3, started at %4,%5")
                                   .arg(step).arg(pointer.screenPosition(window).x())
                                   .arg(pointer.screenPosition(window).y()).arg(origin.x()).arg(origin.y())),
                    gestureWaitMs);
            }
            pointer.releaseButton();
            // The window has heard where it ended up.
            QTRY_COMPARE_WITH_TIMEOUT(studio.window.geometry().topLeft(), pointer.screenPosition(window),
                                      gestureWaitMs);
            QVERIFY((studio.window.pos() - before.topLeft()).manhattanLength() >= 100);
            pointerIsFree(QPoint(-40, 6));
        }
    }

    // Every mouse event on empty header space ends in the header once:
    // whether it lands on the drag area itself (the margins) or on content
    // that lets it through (the label). Run on the test desktop and offscreen.
    void headerTakesEachMouseEventOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("drags");

        const QStringList places{"leading margin", "trailing margin", "strip above the content", "label"};
        for (const QString &place : places) {
            QTest::addRow("%s: left click", qPrintable(place)) << place << "left click" << false;
            QTest::addRow("%s: right click", qPrintable(place)) << place << "right click" << false;
            QTest::addRow("%s: middle click", qPrintable(place)) << place << "middle click" << false;
            QTest::addRow("%s: right double click", qPrintable(place)) << place << "right double click" << false;
            QTest::addRow("%s: left drag and release", qPrintable(place)) << place << "left drag" << true;
            QTest::addRow("%s: right drag and release", qPrintable(place)) << place << "right drag" << false;
            QTest::addRow("%s: move without a button", qPrintable(place)) << place << "hover" << false;
            QTest::addRow("%s: release without a press", qPrintable(place)) << place << "stray release" << false;
        }
    }

    void headerTakesEachMouseEventOnce()
    {
        QFETCH(QString, where);
        QFETCH(QString, gesture);
        QFETCH(bool, drags);

        StudioLikeWindow studio;
        studio.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.window));
        ZidiUnifiedHeaderBar *header = studio.header;
        QWidget *label = header->content();
        QPoint at;
        if (where == QLatin1String("leading margin"))
            at = header->mapTo(&studio.window, QPoint(4, header->height() / 2));
        else if (where == QLatin1String("trailing margin"))
            at = header->mapTo(&studio.window, QPoint(header->width() - 4, header->height() / 2));
        else if (where == QLatin1String("strip above the content"))
            at = header->mapTo(&studio.window, QPoint(header->width() / 2, 2));
        else
            at = label->mapTo(&studio.window, QPoint(label->width() - 10, label->height() / 2));
        QWidget *under = studio.window.childAt(at);
        QCOMPARE(under, where == QLatin1String("label") ? label : static_cast<QWidget *>(header->dragArea()));

        // Where the events go: nothing may travel back and forth.
        int labelEvents = 0;
        int headerEvents = 0;
        int windowEvents = 0;
        EventCounter countLabel(label, &labelEvents);
        EventCounter countHeader(header, &headerEvents);
        EventCounter countWindow(&studio.window, &windowEvents);
        QSignalSpy dragged(header->dragArea(), &ZidiWindowDragArea::dragStarted);

        QWindow *window = studio.window.windowHandle();
        const QPoint beside = at + QPoint(30, 20);
        if (gesture == QLatin1String("left click")) {
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("right click")) {
            QTest::mouseClick(window, Qt::RightButton, {}, at);
        } else if (gesture == QLatin1String("middle click")) {
            QTest::mouseClick(window, Qt::MiddleButton, {}, at);
        } else if (gesture == QLatin1String("right double click")) {
            QTest::mouseDClick(window, Qt::RightButton, {}, at);
        } else if (gesture == QLatin1String("left drag") || gesture == QLatin1String("right drag")) {
            const Qt::MouseButton button = gesture.startsWith(QLatin1String("left")) ? Qt::LeftButton : Qt::RightButton;
            QTest::mousePress(window, button, {}, at);
            QTest::mouseMove(window, beside);
            QTest::mouseRelease(window, button, {}, beside);
        } else if (gesture == QLatin1String("hover")) {
            QTest::mouseMove(window, at);
            QTest::mouseMove(window, beside);
        } else {
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        }
        QCoreApplication::processEvents();

        QCOMPARE(dragged.count(), drags ? 1 : 0);
        // What the label let through reached the header once and ended
        // there; the drag area at the margins passed nothing on.
        QCOMPARE(headerEvents, labelEvents);
        QCOMPARE(windowEvents, 0);
        QVERIFY(!studio.window.isMaximized());
        QVERIFY(!studio.window.isMinimized());
    }

    void doubleClickFollowsTheDesktopSetting_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<Action>("action");

        QTest::newRow("minimize") << QByteArray("echo \"'minimize'\"") << Action::minimize;
        QTest::newRow("none") << QByteArray("echo \"'none'\"") << Action::none;
        QTest::newRow("toggle-maximize") << QByteArray("echo \"'toggle-maximize'\"") << Action::zoom;
        QTest::newRow("another value (lower)") << QByteArray("echo \"'lower'\"") << Action::zoom;
        QTest::newRow("case differs") << QByteArray("echo \"'Minimize'\"") << Action::zoom;
        QTest::newRow("empty") << QByteArray("true") << Action::zoom;
        QTest::newRow("no such schema") << QByteArray("echo 'No such schema' >&2; exit 1") << Action::zoom;
        QTest::newRow("hangs: given up after a second") << QByteArray("exec sleep 30") << Action::zoom;
    }

    void doubleClickFollowsTheDesktopSetting()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(QByteArray, script);
        QFETCH(Action, action);

        QTemporaryDir bin;
        zidiWriteFile(bin.filePath(QStringLiteral("gsettings")), "#!/bin/sh\n" + script + "\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ZidiTestEnvironment environment;
        environment.set("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));

        StudioLikeWindow studio;
        studio.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.window));
        // On the header's label: it lets the click through to the drag area.
        ZidiWindowDragArea *area = studio.header->dragArea();
        QSignalSpy handled(area, &ZidiWindowDragArea::doubleClickHandled);
        QWidget *label = studio.header->content();
        QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(label->width() - 20, 10));
        QVERIFY(handled.wait(5000));
        QCOMPARE(handled.first().first().value<Action>(), action);
        switch (action) {
        case Action::minimize:
            QTRY_VERIFY(studio.window.isMinimized());
            break;
        case Action::zoom:
            QTRY_VERIFY(studio.window.isMaximized());
            break;
        case Action::none:
            QVERIFY(!studio.window.isMaximized() && !studio.window.isMinimized());
            break;
        }
    }
};

QTEST_MAIN(tst_ZidiUnifiedTitlebar)
#include "tst_ZidiUnifiedTitlebar.moc"
