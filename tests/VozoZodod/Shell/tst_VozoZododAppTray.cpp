// The tray icon, its panel and its accessibility, and a menu-bar-only
// start with no tray.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiAccessibleTree.h"

#include <QTest>

class tst_VozoZododAppTray : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    void menuBarOnlyWithoutATrayStillShowsTheStudio()
    {
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY(logText(*m_environment).contains(QStringLiteral("No system tray is available")));
    }

    // The tray icon: a left click opens the panel (312 wide), a right click
    // the menu.
    void trayClicksOpenThePanelAndTheMenu()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        startApp({});
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;

        click(icon, 1);
        const auto isPanel = [](QSize size) { return size.width() == 312; };
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(m_app->processId(), isPanel).has_value(), 10000);
        click(icon, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!windowOfSize(m_app->processId(), isPanel).has_value(), 10000);

        const int before = visibleWindows(m_app->processId()).size();
        click(icon, 3);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(m_app->processId()).size(), before + 1, 10000);
        QVERIFY(!windowOfSize(m_app->processId(), isPanel).has_value());
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }

    // The tray panel is in the app's accessibility tree while it shows: a
    // screen reader reads its buttons, and voice control presses them.
    void trayPanelButtonsAreReachableByAssistiveTechnologies()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.startInMenuBarOnly = true;
        QVERIFY(VoiceStorageService().saveSettings(settings));
        QVERIFY(startAccessibleApp());
        const std::optional<QPoint> icon = iconInTheTray();
        QVERIFY(icon);
        click(*icon, 1);
        const auto panel = [this] {
            return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(panel().has_value(), 10000);

        const std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read(m_app->processId());
        QVERIFY(tree);
        const QStringList buttons = ZidiAccessibleTree::names(*tree, QStringLiteral("push button"));
        for (const QString &name : {QStringLiteral("Dictate"), QStringLiteral("Record"), QStringLiteral("Open Studio"),
                                    QStringLiteral("Quit")})
            QVERIFY2(buttons.contains(name), qPrintable(buttons.join(QStringLiteral(", "))));

        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Dictate"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);
        // The same button now finishes; the panel goes with the finish.
        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(!panel().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), DictationTest::recognitionWaitMs);
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppTray)
#include "tst_VozoZododAppTray.moc"
