/*
 * Checks on an X11 desktop that finishing launch restores and activates a minimized normal window,
 * leaves a tool window alone and logs the launch, and checks how reopen requests are answered. The
 * counter watches the tool window as an event filter that only observes. The window manager
 * answers asynchronously, so the expected activation is polled for first, and the count that must
 * stay zero is read only after it. The reopen rows open no window and look just at the return
 * value and the number of signals.
 */
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/WindowChrome/ZidiAppActivationDelegate.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// Counts how often a window was activated.
class ActivationCounter : public QObject
{
public:
    int activations = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++activations;
        return false;
    }
};

// A shown tool window that counts its activations.
struct ShownToolWindow
{
    QWidget window{nullptr, Qt::Tool};
    // Declared after the window and so destroyed before it; Qt drops a destroyed filter object by
    // itself.
    ActivationCounter counter;

    ShownToolWindow()
    {
        window.setGeometry(40, 40, 120, 80);
        // The filter goes in before show(), so an activation that comes with the first appearance
        // would count too.
        window.installEventFilter(&counter);
        window.show();
    }
};
} // namespace

class tst_ZidiAppActivationDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launchLogsAndBringsTheMainWindowForward()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        ZidiTestEnvironment environment;
        // Set before the launch call: the log is looked up under this name below, and the expected
        // message starts with it.
        QCoreApplication::setApplicationName(QStringLiteral("ZidiActivationProbe"));

        ShownToolWindow tool;
        QVERIFY(QTest::qWaitForWindowExposed(&tool.window));

        QWidget main;
        main.setWindowTitle(QStringLiteral("main"));
        main.setGeometry(300, 200, 300, 200);
        main.showMinimized();
        QTRY_VERIFY(main.isMinimized());

        ZidiAppActivationDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(!main.isMinimized());
        QTRY_VERIFY(main.isActiveWindow());
        QCOMPARE(tool.counter.activations, 0);

        const QList<ZidiLogEntry> entries = ZidiAppLogger::shared(QStringLiteral("ZidiActivationProbe")).recentEntries(5);
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().category, QStringLiteral("lifecycle"));
        QCOMPARE(entries.first().message, QStringLiteral("ZidiActivationProbe ") + ZidiAppVersion::current().detailedDisplay()
                                              + QStringLiteral(" launched (") + ZidiFeedbackService::currentOSDescription()
                                              + QLatin1Char(')'));
    }

    void onlyToolWindowsGetNothingRaised()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        ShownToolWindow tool;
        QVERIFY(QTest::qWaitForWindowExposed(&tool.window));
        // With only a tool window open this leaves nothing to wait for. Its effect shows in the
        // count at the end, after the event loop has run for the second window.
        ZidiAppActivationDelegate::bringStudioWindowToFront();

        // A normal window shown afterwards is the one brought forward.
        QWidget later;
        later.setGeometry(300, 200, 200, 100);
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        ZidiAppActivationDelegate::bringStudioWindowToFront();
        QTRY_VERIFY(later.isActiveWindow());
        QCOMPARE(tool.counter.activations, 0);
    }

    void reopen_data()
    {
        QTest::addColumn<bool>("visibleWindows");
        QTest::addColumn<int>("notices");
        QTest::newRow("nothing visible: one notice") << false << 1;
        QTest::newRow("visible windows: brought forward") << true << 0;
    }

    void reopen()
    {
        QFETCH(bool, visibleWindows);
        QFETCH(int, notices);
        QSignalSpy notice(ZidiAppActivationDelegate::notificationCenter(),
                          &ZidiAppActivationDelegate::zidiReopenStudioWindow);
        ZidiAppActivationDelegate delegate;
        QVERIFY(delegate.applicationShouldHandleReopen(visibleWindows));
        // Read without waiting, so the notice has to be emitted inside the call above. The call
        // returns true in both rows; only the notice depends on the flag.
        QCOMPARE(notice.count(), notices);
        QCOMPARE(ZidiAppActivationDelegate::reopenStudioWindowName(), QStringLiteral("com.zezuvaded.reopenStudioWindow"));
    }
};

QTEST_MAIN(tst_ZidiAppActivationDelegate)
#include "tst_ZidiAppActivationDelegate.moc"
