/*
 * Triggers the application menu's Hide Others and Show All items and checks the result on a window
 * created by an X11 test client. The foreign window must be viewable and the test's own window
 * exposed before the menu is updated, so both items are judged with windows of both kinds on
 * screen.
 */
#include "RedaZav/AppFrame/ZidiAppMenuController.h"
#include "RedaZav/AppFrame/ZidiOtherWindows.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

class tst_ZidiOtherWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hideOthersAndShowAllThroughTheAppMenu()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QVERIFY(ZidiOtherWindows::isSupported());

        ZidiX11TestClient other;
        QVERIFY(other.isConnected());
        const quint32 foreign = other.createWindow(QRect(700, 100, 200, 150), "zidi-other");
        QVERIFY(foreign);
        QTRY_VERIFY(other.isViewable(foreign));

        QWidget ours;
        ours.setWindowTitle(QStringLiteral("ours"));
        ours.resize(200, 120);
        ours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ours));

        ZidiMenuConfiguration configuration;
        configuration.appName = QStringLiteral("VozoZodod");
        ZidiAppMenuController controller(configuration);
        QMenu *appMenu = controller.menus().first();
        // Updated by hand because the menu is never opened here; the actions are read only
        // afterwards.
        controller.menuNeedsUpdate(appMenu);
        QAction *hideOthers = nullptr;
        QAction *showAll = nullptr;
        for (QAction *action : appMenu->actions()) {
            if (action->text() == QLatin1String("Hide Others"))
                hideOthers = action;
            if (action->text() == QLatin1String("Show All"))
                showAll = action;
        }
        QVERIFY(hideOthers && showAll);
        QVERIFY(hideOthers->isVisible() && showAll->isVisible());
        QCOMPARE(hideOthers->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+H")));

        controller.trigger(hideOthers);
        // Hiding takes effect some time after the trigger, so it is polled. Our own window is
        // checked once the foreign one has gone.
        QTRY_VERIFY(!other.isViewable(foreign));
        QVERIFY(ours.isVisible());
        QVERIFY(!ours.isMinimized());

        controller.trigger(showAll);
        QTRY_VERIFY(other.isViewable(foreign));
    }
};

// A QWidget needs a QApplication, which this macro creates.
QTEST_MAIN(tst_ZidiOtherWindows)
#include "tst_ZidiOtherWindows.moc"
