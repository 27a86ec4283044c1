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

// The waits on what the screen shows run xdotool once or more a check, a
// second or so each on a busy machine: they wait with QTest::qWaitFor, which
// ends at its limit. Qt 6.4's QTRY_* counts its 50 ms steps instead of the
// time: with the same check a minute's wait on the panel lasted five, and
// the program ran into its entry's limit.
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
        QVERIFY(QTest::qWaitFor(studioIsVisible, launchWaitMs));
        QTRY_VERIFY(logText(*m_environment).contains(QStringLiteral("No system tray is available")));
    }

    // The tray icon: a left click opens the panel (312 wide), a right click
    // the menu. Clicked once the app has opened, as a person does: a press
    // while the window manager was putting the Studio up at the launch
    // reached neither the icon nor the app (1 of 4 such presses, in 14 runs
    // at a load of 40 to 50; none of those after the Studio showed).
    void trayClicksOpenThePanelAndTheMenu()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        startApp({});
        QVERIFY(QTest::qWaitFor(studioIsVisible, launchWaitMs));
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;

        click(icon, 1);
        const auto panelShows = [this] { return trayPanel().has_value(); };
        QVERIFY2(QTest::qWaitFor(panelShows, answerWaitMs), "no panel after a click on the tray icon");
        click(icon, 1);
        QVERIFY2(QTest::qWaitFor([&] { return !panelShows(); }, answerWaitMs), "the panel stayed after a second click");

        const int before = visibleWindows(m_app->processId()).size();
        click(icon, 3);
        QVERIFY2(QTest::qWaitFor([&] { return visibleWindows(m_app->processId()).size() == before + 1; }, answerWaitMs),
                 "no menu after a right click on the tray icon");
        QVERIFY(!panelShows());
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
        QVERIFY(QTest::qWaitFor([&entry] { return activeWindowPid() == entry.pid(); }, answerWaitMs));

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 answerWaitMs);
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;
        const auto openPanel = [&] {
            user.movePointer(icon);
            user.pressButton();
            user.releaseButton();
            return QTest::qWaitFor([&] { return trayPanel().has_value(); }, answerWaitMs);
        };
        const auto clickPanelDictationButton = [&] {
            user.movePointer(panelDictationButton(*trayPanel()));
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
        if (!trayPanel())
            QVERIFY(openPanel());
        if (finish == QLatin1String("panel"))
            clickPanelDictationButton();
        else
            pressShortcut();

        QVERIFY2(QTest::qWaitFor([&entry] { return !entry.field(QStringLiteral("plain")).isEmpty(); },
                                 DictationTest::recognitionWaitMs),
                 qPrintable(logTail(*m_environment)));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, answerWaitMs);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QVERIFY(QTest::qWaitFor([&] { return entry.field(QStringLiteral("plain")) == text; }, answerWaitMs));
        QCOMPARE(entry.field(QStringLiteral("plain")), text);
        QVERIFY(clipboardOwner.command("read-clipboard",
                                       "clipboard " + ZidiInjectionTarget::encoded(copied) + " 0x0 none"));
        // The panel went, so the keyboard is the user's window's again.
        QVERIFY(!trayPanel().has_value());
        QCOMPARE(activeWindowPid(), entry.pid());
        // And it stays so once the finish is over: typed once, kept.
        QVERIFY(QTest::qWaitFor([this] { return finishIsOver(); }, answerWaitMs));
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
        const auto panelShows = [this] { return trayPanel().has_value(); };
        QVERIFY(QTest::qWaitFor(panelShows, answerWaitMs));

        const std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read(m_app->processId());
        QVERIFY(tree);
        const QStringList buttons = ZidiAccessibleTree::names(*tree, QStringLiteral("push button"));
        for (const QString &name : {QStringLiteral("Dictate"), QStringLiteral("Record"), QStringLiteral("Open Studio"),
                                    QStringLiteral("Quit")})
            QVERIFY2(buttons.contains(name), qPrintable(buttons.join(QStringLiteral(", "))));

        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Dictate"),
                                             QStringLiteral("press"), m_app->processId()));
        const auto hudShows = [this] { return hudGeometry(m_app->processId()).has_value(); };
        QVERIFY(QTest::qWaitFor(hudShows, answerWaitMs));
        // The same button now finishes; the panel goes with the finish.
        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish"),
                                             QStringLiteral("press"), m_app->processId()));
        QVERIFY(QTest::qWaitFor([&] { return !panelShows(); }, answerWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !hudShows(); }, DictationTest::recognitionWaitMs));
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppTray)
#include "tst_VozoZododAppTray.moc"
