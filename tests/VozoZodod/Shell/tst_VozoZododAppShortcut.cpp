// Super+Alt+V pressed as a person presses it: a dictation started and
// finished with it types once into the user's window, whatever is let go
// first and when, no key is left down after it, and the copy that survives
// another takes it.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiOtherHand.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <optional>

#include <X11/keysym.h>

class tst_VozoZododAppShortcut : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    // Started and finished with the shortcut pressed as a person presses it,
    // however long V is held: the text is typed once into the window the
    // user types in (GTK 3 entry and text view, Qt, a terminal), the history
    // keeps it, and the clipboard holds what the user copied before. Leant
    // on for seconds at the stop, the text waits for V to come up; with V
    // let go and Super and Alt kept down to press V again
    // for the next dictation, the text does not wait for them, and that V
    // starts a dictation.
    void shortcutFinishTypesOnceIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("holdMs"); // how long V is held at the start; 0: a tap
        QTest::addColumn<int>("stopHoldMs"); // and at the stop
        QTest::addColumn<bool>("keepModifiers"); // Super and Alt kept down at the stop, V pressed again once the text is in
        QTest::newRow("GTK entry, V held 0.1 s") << QStringLiteral("GTK entry") << 100 << 100 << false;
        QTest::newRow("GTK entry, V held 0.3 s") << QStringLiteral("GTK entry") << 300 << 300 << false;
        QTest::newRow("GTK text view, tapped") << QStringLiteral("GTK text view") << 0 << 0 << false;
        QTest::newRow("Qt field, V held 0.3 s") << QStringLiteral("Qt field") << 300 << 300 << false;
        QTest::newRow("xterm, V held 0.1 s") << QStringLiteral("xterm") << 100 << 100 << false;
        QTest::newRow("xterm, tapped") << QStringLiteral("xterm") << 0 << 0 << false;
        QTest::newRow("GTK entry, V held 4 s at the stop") << QStringLiteral("GTK entry") << 300 << 4000 << false;
        QTest::newRow("GTK entry, V held 6 s at the stop") << QStringLiteral("GTK entry") << 300 << 6000 << false;
        QTest::newRow("xterm, V held 4 s at the stop") << QStringLiteral("xterm") << 300 << 4000 << false;
        QTest::newRow("GTK entry, Super and Alt kept down") << QStringLiteral("GTK entry") << 300 << 300 << true;
        QTest::newRow("xterm, Super and Alt kept down") << QStringLiteral("xterm") << 300 << 300 << true;
        QTest::newRow("Qt field that only pastes, Super and Alt kept down")
            << QStringLiteral("Qt field that only pastes") << 300 << 300 << true;
    }

    void shortcutFinishTypesOnceIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(int, holdMs);
        QFETCH(int, stopHoldMs);
        QFETCH(bool, keepModifiers);
        UsersDesk desk(window);
        ZidiX11TestClient &user = desk.user;
        QVERIFY(startDictatingInto(desk, holdMs));
        if (!keepModifiers) {
            pressShortcut(user, stopHoldMs);
            verifyTypedOnce(desk);
            return;
        }
        user.press(XK_Super_L);
        user.press(XK_Alt_L);
        user.hold({XK_v}, stopHoldMs);
        // Super and Alt still down: the text comes, and the next V starts.
        QTRY_VERIFY2_WITH_TIMEOUT(!desk.users.text().isEmpty(), qPrintable(logTail(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation completed")), answerWaitMs);
        user.hold({XK_v}, stopHoldMs);
        QTRY_COMPARE_WITH_TIMEOUT(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 2,
                                  answerWaitMs);
        user.release(XK_Alt_L);
        user.release(XK_Super_L);
        user.sync();
        verifyTypedOnce(desk);
    }

    // A stop tapped while the app is too busy to read it (held still from
    // before the tap until after it, as on a loaded machine) is taken once
    // the app reads it: the log says so at once, whatever the recogniser
    // still has to work through, and the text is typed once.
    void tappedStopReadLateIsTaken()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        UsersDesk desk(QStringLiteral("GTK text view"));
        QVERIFY(startDictatingInto(desk, 0));
        const auto appPid = static_cast<pid_t>(m_app->processId());
        QCOMPARE(::kill(appPid, SIGSTOP), 0);
        const auto goOn = qScopeGuard([appPid] { ::kill(appPid, SIGCONT); });
        desk.user.tap({XK_Super_L, XK_Alt_L, XK_v});
        QCOMPARE(::kill(appPid, SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation stopped")),
                                  qPrintable(logTail(*m_environment)), answerWaitMs);
        verifyTypedOnce(desk);
    }

    // Pressed as people press it: Super and Alt let go before V, V held on
    // past the key's repeat, at the start and at the stop. None of V's
    // repeats reach the user's window (with Super and Alt up they would type
    // "v"): nothing is typed at the start and exactly the dictation's text
    // at the stop, and the window loses its focus at most once during each
    // hold, not at each repeat.
    void shortcutLetGoInAnyOrderTypesOnlyTheText_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("modifiersUpMs"); // when Super and Alt are let go, after the press
        QTest::addColumn<int>("keyUpMs");       // when V is let go, after the press
        for (const char *window : {"GTK entry", "Qt field", "xterm"}) {
            const QString name = QString::fromLatin1(window);
            QTest::addRow("%s, Super and Alt let go first, V held 1.5 s", window) << name << 200 << 1500;
            QTest::addRow("%s, Super and Alt let go first, V held 3 s", window) << name << 200 << 3000;
            QTest::addRow("%s, all three held 1.2 s, Super and Alt let go 0.3 s before V", window)
                << name << 900 << 1200;
        }
        QTest::newRow("GTK entry, all three held 4 s") << QStringLiteral("GTK entry") << 4000 << 4000;
    }
    void shortcutLetGoInAnyOrderTypesOnlyTheText()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(int, modifiersUpMs);
        QFETCH(int, keyUpMs);
        UsersDesk desk(window);
        ZidiX11TestClient &user = desk.user;
        QVERIFY(readyToDictate(desk));
        // The focus changes the user's window sees while the keys are held.
        const auto pressLettingGo = [&] {
            user.watchKeyboard(desk.users.window().toUInt());
            user.press(XK_Super_L);
            user.press(XK_Alt_L);
            user.press(XK_v);
            user.sync();
            QTest::qWait(modifiersUpMs); // as a person holds them; the server repeats V meanwhile
            user.release(XK_Alt_L);
            user.release(XK_Super_L);
            user.sync();
            QTest::qWait(keyUpMs - modifiersUpMs);
            user.release(XK_v);
            user.sync();
            return user.keyboardSeen().focusLost;
        };

        const int lostAtTheStart = pressLettingGo();
        QVERIFY(speakWhenListening(desk.speech));
        QCOMPARE(desk.users.text(), QString());
        QVERIFY2(lostAtTheStart <= 1, qPrintable(QStringLiteral("lost its focus %1 times").arg(lostAtTheStart)));
        const int lostAtTheStop = pressLettingGo();
        verifyTypedOnce(desk);
        QVERIFY2(lostAtTheStop <= 1, qPrintable(QStringLiteral("lost its focus %1 times").arg(lostAtTheStop)));
    }

    // The user stops with Super+Alt+V and lets Super and Alt go while the
    // text is pasted: at the moment the paste's keys go out (a thread of the
    // test lets them go as soon as it sees the paste's first key pressed),
    // or a moment after V. Whatever the order, afterwards no key is down in
    // the server, on any keyboard: a typed x arrives as "x", and a typed v
    // is a "v" and starts nothing. With keys from the test device and from
    // the server's own keyboard device.
    void modifiersLetGoDuringThePasteStayUp_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<ZidiX11TestClient::Keyboard>("keyboard");
        QTest::addColumn<int>("letGoMs"); // after V; -1: at the paste's first key
        using Keyboard = ZidiX11TestClient::Keyboard;
        for (const char *window : {"xterm", "Qt field that only pastes"}) {
            for (const auto &[device, keyboard] : {std::pair("test device", Keyboard::xtest),
                                                  std::pair("the server's keyboard", Keyboard::server)}) {
                const QString name = QString::fromLatin1(window);
                QTest::addRow("%s, %s, at the paste's keys", window, device) << name << keyboard << -1;
                for (const int ms : {0, 200, 400})
                    QTest::addRow("%s, %s, %d ms after V", window, device, ms) << name << keyboard << ms;
            }
        }
    }
    void modifiersLetGoDuringThePasteStayUp()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(ZidiX11TestClient::Keyboard, keyboard);
        QFETCH(int, letGoMs);
        UsersDesk desk(window, keyboard);
        ZidiX11TestClient &user = desk.user;
        QVERIFY(startDictatingInto(desk));
        std::optional<ZidiOtherHand> hand;
        if (letGoMs < 0)
            hand.emplace(keyboard, window == QLatin1String("xterm") ? XK_Shift_L : XK_Control_L,
                         DictationTest::recognitionWaitMs);

        user.press(XK_Super_L);
        user.press(XK_Alt_L);
        user.hold({XK_v}, 300);
        if (letGoMs >= 0) {
            QTest::qWait(letGoMs);
            user.release(XK_Alt_L);
            user.release(XK_Super_L);
            user.sync();
        }
        verifyTypedOnce(desk);
        if (QTest::currentTestFailed())
            return;
        if (hand)
            QVERIFY(hand->join());
        QVERIFY2(user.keysDownAnywhere().isEmpty(), user.keysDownAnywhere().constData());
        const QString typed = desk.users.text();
        user.tap({XK_x});
        user.tap({XK_v});
        QTRY_COMPARE_WITH_TIMEOUT(desk.users.text(), typed + QStringLiteral("xv"), answerWaitMs);
        QCOMPARE(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 1);
        QVERIFY2(user.keysDownAnywhere().isEmpty(), user.keysDownAnywhere().constData());
    }

    // Two copies started while the lock could not be taken: the first holds
    // Super+Alt+V, the second could not have it. The first dictates. Once
    // the trouble is gone the second takes the lock (its log lines are
    // written at once); the first is told, stops dictating behind its
    // notice and ends, and the second takes the shortcut: pressed as a
    // person does, it starts a dictation there, and a tap finishes it.
    void survivingCopyTakesTheShortcut()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        QVERIFY(QFile::link(fixtures.filePath(QStringLiteral("gone")), lockFile()));
        TwoSessions sessions;
        QVERIFY(sessions.start());

        // The Studio shows once the shortcut is registered.
        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QProcess survivor;
        const pid_t survivorPid = startInTheSecondSession(survivor, sessions);
        QVERIFY(survivorPid);
        holdShortcutDown();
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(firstPid).has_value(), answerWaitMs);

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        QVERIFY(QFile::remove(lockFile()));
        // Only a holder of the lock writes the log: the survivor's lines.
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Could not register global hotkey")),
                                 30000);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(runningElsewhereNotice(firstPid).has_value(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid).has_value(), answerWaitMs);
        QVERIFY(closesAsRefused(*m_app));
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 30000);

        holdShortcutDown();
        QVERIFY(speakWhenThePanelShows(survivorPid, speech));
        ZidiX11TestClient user;
        QVERIFY(user.isConnected());
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
        QVERIFY(quits(survivor));
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppShortcut)
#include "tst_VozoZododAppShortcut.moc"
