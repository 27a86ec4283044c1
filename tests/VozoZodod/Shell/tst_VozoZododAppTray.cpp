// The tray icon, its panel, a dictation started and finished from it or
// with it open, the panel's accessibility, and a menu-bar-only start with
// no tray.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiAccessibleTree.h"

#include <QScopeGuard>
#include <QTest>

#include <X11/keysym.h>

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
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(m_app->processId(), isPanel).has_value(), answerWaitMs);
        click(icon, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!windowOfSize(m_app->processId(), isPanel).has_value(), answerWaitMs);

        const int before = visibleWindows(m_app->processId()).size();
        click(icon, 3);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(m_app->processId()).size(), before + 1, answerWaitMs);
        QVERIFY(!windowOfSize(m_app->processId(), isPanel).has_value());
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }

    // The tray panel opened over the user's GTK window while a dictation
    // listens, and the dictation finished there (the panel's button, or the
    // shortcut while the panel holds the keyboard): the text is typed once
    // into the user's window, the focus stays there, the history keeps it,
    // and nothing is left on the clipboard instead (as a text taken for a
    // password's would be).
    void trayPanelFinishTypesIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("start");  // "link", "panel" (its microphone button) or "shortcut"
        QTest::addColumn<QString>("finish"); // "panel" (its stop button) or "shortcut"
        for (const char *start : {"link", "panel", "shortcut"}) {
            for (const char *finish : {"panel", "shortcut"}) {
                QTest::addRow("started by %s, finished by %s", start, finish)
                    << QString::fromLatin1(start) << QString::fromLatin1(finish);
            }
        }
    }

    void trayPanelFinishTypesIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, start);
        QFETCH(QString, finish);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        QTemporaryDir fixtures;
        // Only the finish ends this dictation.
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        VoiceSettings settings = storage.loadSettings();
        settings.startInMenuBarOnly = true;
        QVERIFY(storage.saveSettings(settings));

        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        // What the user copied before: a text left on the clipboard would replace it.
        const QString copied = QStringLiteral("copied before dictating");
        ZidiInjectionTarget clipboardOwner;
        QVERIFY(clipboardOwner.start());
        QVERIFY(clipboardOwner.command("copy " + ZidiInjectionTarget::encoded(copied), "copied"));
        // The user's window.
        ZidiInjectionTarget entry = ZidiInjectionTarget::gtk();
        QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
        QVERIFY(entry.start());
        QVERIFY(entry.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), entry.pid(), answerWaitMs);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 answerWaitMs);
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;
        const auto panel = [this] {
            return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
        };
        const auto openPanel = [&] {
            user.movePointer(icon);
            user.pressButton();
            user.releaseButton();
            return QTest::qWaitFor([&] { return panel().has_value(); }, answerWaitMs);
        };
        const auto clickPanelDictationButton = [&] {
            user.movePointer(panelDictationButton(*panel()));
            user.pressButton();
            user.releaseButton();
        };
        const auto pressShortcut = [&user] { user.tap({XK_Super_L, XK_Alt_L, XK_v}); };

        if (start == QLatin1String("link")) {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        } else if (start == QLatin1String("shortcut")) {
            pressShortcut();
        } else {
            QVERIFY(openPanel());
            clickPanelDictationButton();
        }
        QVERIFY(speakWhenListening(speech));
        if (!panel())
            QVERIFY(openPanel());
        if (finish == QLatin1String("panel"))
            clickPanelDictationButton();
        else
            pressShortcut();

        QTRY_VERIFY2_WITH_TIMEOUT(!entry.field(QStringLiteral("plain")).isEmpty(), qPrintable(logTail(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, answerWaitMs);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QTRY_COMPARE_WITH_TIMEOUT(entry.field(QStringLiteral("plain")), text, answerWaitMs);
        QVERIFY(clipboardOwner.command("read-clipboard",
                                       "clipboard " + ZidiInjectionTarget::encoded(copied) + " 0x0 none"));
        // The panel went, so the keyboard is the user's window's again.
        QVERIFY(!panel().has_value());
        QCOMPARE(activeWindowPid(), entry.pid());
        // And it stays so once the finish is over: typed once, kept.
        QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(), answerWaitMs);
        QCOMPARE(entry.field(QStringLiteral("plain")), text);
        QCOMPARE(storage.loadHistory().size(), 1);
        QCOMPARE(activeWindowPid(), entry.pid());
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
        QTRY_VERIFY_WITH_TIMEOUT(panel().has_value(), answerWaitMs);

        const std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read(m_app->processId());
        QVERIFY(tree);
        const QStringList buttons = ZidiAccessibleTree::names(*tree, QStringLiteral("push button"));
        for (const QString &name : {QStringLiteral("Dictate"), QStringLiteral("Record"), QStringLiteral("Open Studio"),
                                    QStringLiteral("Quit")})
            QVERIFY2(buttons.contains(name), qPrintable(buttons.join(QStringLiteral(", "))));

        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Dictate"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        // The same button now finishes; the panel goes with the finish.
        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(!panel().has_value(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), DictationTest::recognitionWaitMs);
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppTray)
#include "tst_VozoZododAppTray.moc"
