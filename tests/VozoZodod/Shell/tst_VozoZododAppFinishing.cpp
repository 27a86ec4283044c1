// A dictation started from outside and finished or cancelled on the
// waveform panel, in the Studio, by a sibling app, or refused: where the
// text and the focus go.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZododCore/Transcription/SpeechTestSupport.h"
#include "tests/support/ZidiAccessibleTree.h"
#include "tests/support/ZidiClipboardFixtures.h"
#include "tests/support/ZidiClipboardManager.h"
#include "tests/support/ZidiCrowdedMachine.h"
#include "tests/support/ZidiProcessorPlacement.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiSelectionOwners.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiUserMenus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <X11/keysym.h>

#include <algorithm>
#include <limits>
#include <memory>

#include <signal.h>

class tst_VozoZododAppFinishing : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    // The road from outside: a link from a second launch starts dictation,
    // the speech is heard, the silence ends it, and the words land in the
    // field that has the focus, and in the history.
    void dictateLinkTypesSpeechIntoTheFocusedField()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        // The app waits only briefly for the final text once the silence
        // ends the dictation: a long silence lets a recogniser that lags on
        // a busy machine catch up first.
        const QString speech = prepareEnglishSpeech(fixtures, 8.0);
        QVERIFY(!speech.isEmpty());

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        ZidiInjectionTarget target;
        QVERIFY(focusTargetField(target));

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));

        QTRY_VERIFY2_WITH_TIMEOUT(!target.field(QStringLiteral("plain")).isEmpty(), qPrintable(logTail(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        const QString typed = target.field(QStringLiteral("plain"));
        QVERIFY2(DictationTest::sharedWords(typed, DictationTest::phrase) >= 1, qPrintable(typed));
        QTRY_VERIFY_WITH_TIMEOUT(!VoiceStorageService().loadHistory().isEmpty(), answerWaitMs);
        QCOMPARE(VoiceStorageService().loadHistory().constFirst().finalText, typed);
    }

    // The recogniser's thread held still for 100 s across a stop, as a
    // stalled decoder is: the stop's limit gives what it had heard (or says
    // that it heard nothing) instead of a minute of waiting, the app lets go
    // of that recogniser without waiting for it, links are answered
    // throughout, and the next dictation works meanwhile with another one.
    void heldRecogniserLeavesTheAppAnswering()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        // Only the stop links end these dictations.
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        ZidiInjectionTarget target;
        QVERIFY(startAppUnderTarget(target));
        const qint64 pid = m_app->processId();
        // A link that changes nothing here (no meeting records), answered
        // only by an app whose main thread serves its calls.
        const auto answered = [] { return launchSecond({QStringLiteral("vozozodod://meeting/stop")}); };

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));
        QList<pid_t> recognisers;
        QTRY_COMPARE_WITH_TIMEOUT(
            (recognisers = ZidiHeldThread::threadsNamed(pid, LiveAppleSpeechSession::workerThreadName)).size(), 1,
            answerWaitMs);
        ZidiHeldThread held;
        QVERIFY(held.hold(pid, recognisers.constFirst()));
        QElapsedTimer holding;
        holding.start();
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));

        // What it had heard is typed, or the app says it heard nothing.
        const auto firstFinished = [&] {
            const QString log = logText(*m_environment);
            return log.contains(QStringLiteral("Dictation completed"))
                || log.contains(QStringLiteral("Dictation finished with no speech recognised"));
        };
        QElapsedTimer finishing;
        finishing.start();
        while (!firstFinished() && finishing.elapsed() < DictationTest::recognitionWaitMs)
            QVERIFY2(answered(), qPrintable(logTail(*m_environment)));
        QVERIFY2(firstFinished(), qPrintable(logTail(*m_environment)));
        QVERIFY2(logText(*m_environment).contains(QStringLiteral("Live speech stopped responding")),
                 qPrintable(logTail(*m_environment)));
        QVERIFY(held.isHeld());
        if (logText(*m_environment).contains(QStringLiteral("Dictation completed")))
            QTRY_VERIFY_WITH_TIMEOUT(!target.field(QStringLiteral("plain")).isEmpty(), answerWaitMs);
        const QString first = target.field(QStringLiteral("plain"));
        if (!first.isEmpty())
            QVERIFY2(DictationTest::sharedWords(first, DictationTest::phrase) >= 1, qPrintable(first));
        QVERIFY(answered());

        // The next dictation, heard by another recogniser while the first is held.
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(pid).has_value(), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech, 2));
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        QTRY_VERIFY2_WITH_TIMEOUT(target.field(QStringLiteral("plain")).size() > first.size(),
                                  qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);
        const QString next = target.field(QStringLiteral("plain")).mid(first.size());
        QVERIFY2(DictationTest::sharedWords(next, DictationTest::phrase) >= 1, qPrintable(next));
        QVERIFY(held.isHeld());

        // Held for 100 s in all, the links answered all along.
        while (holding.elapsed() < 100000)
            QVERIFY2(answered(), qPrintable(logTail(*m_environment)));
        QVERIFY(held.isHeld());
        QVERIFY(held.release());
        // Let go, it ends on its own; the app runs on and answers.
        QTRY_VERIFY_WITH_TIMEOUT(held.hasEnded(), 20000);
        QVERIFY(answered());
        QCOMPARE(m_app->state(), QProcess::Running);
        QCOMPARE(target.field(QStringLiteral("plain")), first + next);
    }

    // Dictation started from outside: the panel shows without taking the
    // focus from the field being dictated into, centred 26 px above the
    // bottom of the screen (the test desktop has no panel), and Escape typed
    // there cancels.
    void hudKeepsTheFocusAndEscapeCancels()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        QCOMPARE(*hudGeometry(m_app->processId()), QRect((1280 - 520) / 2, 800 - 26 - 84, 520, 84));
        QCOMPARE(activeWindowPid(), targetPid);

        ZidiX11TestClient keyboard;
        QVERIFY(keyboard.isConnected());
        keyboard.tap({XK_Escape});
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        QVERIFY(target.field(QStringLiteral("plain")).isEmpty());
        QVERIFY(VoiceStorageService().loadHistory().isEmpty());
    }

    // Finish and Cancel are clicked on the panel, which never takes the
    // focus: the window dictated into gets it back when the window manager
    // has given it to the Studio, and the buttons' tooltips show although
    // the panel is never the active window.
    void hudClicksLeaveTheFocusWithTheTarget_data()
    {
        QTest::addColumn<int>("buttonX"); // the button's centre, from the panel's left edge
        QTest::newRow("Finish") << 520 - 16 - 30 - 8 - 15;
        QTest::newRow("Cancel") << 520 - 16 - 15;
    }

    void hudClicksLeaveTheFocusWithTheTarget()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(int, buttonX);
        // The test desktop's focus follows the pointer: it goes back where
        // it was for the tests that follow.
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);
        // The target clear of the panel's place; the Studio under it.
        const QString targetWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), targetWindow, QStringLiteral("860"),
                                        QStringLiteral("0")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, answerWaitMs);

        // The pointer rests where the panel's button will be: the panel
        // shows under it, and the window manager hands the focus to the
        // Studio.
        const QRect hud((1280 - 520) / 2, 800 - 26 - 84, 520, 84);
        const QPoint button = hud.topLeft() + QPoint(buttonX, 84 / 2);
        user.movePointer(button);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_COMPARE_WITH_TIMEOUT(hudGeometry(m_app->processId()), std::optional<QRect>(hud), answerWaitMs);
        const qsizetype windows = visibleWindows(m_app->processId()).size();
        user.movePointer(button + QPoint(1, 1));
        // The tooltip is a window of its own.
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(m_app->processId()).size(), windows + 1, answerWaitMs);

        user.pressButton();
        user.releaseButton();
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, answerWaitMs);
        // And it stays there.
        QTest::qWait(500);
        QCOMPARE(activeWindowPid(), targetPid);
    }

    // Finish clicked after the user moved on from the window dictation
    // started in to another application: the text goes where the user is
    // now, never back into the first window, the focus stays there, and the
    // history names that application.
    void hudFinishInsertsWhereTheUserIsNow_data()
    {
        QTest::addColumn<bool>("gtk"); // the application moved on to
        QTest::addColumn<QString>("receiver"); // its name, from its window class
        QTest::newRow("to a Qt window") << false << QStringLiteral("zidi_notes_target");
        QTest::newRow("to a GTK window") << true << QStringLiteral("ZidiGtkTarget");
    }

    void hudFinishInsertsWhereTheUserIsNow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, gtk);
        QFETCH(QString, receiver);
        QTemporaryDir fixtures;
        // Only the click ends this dictation.
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        // The Qt target again, under another name (a Qt window's class is
        // its program's name).
        const QString otherQtTarget = fixtures.filePath(QStringLiteral("zidi_notes_target"));
        QVERIFY(QFile::link(QStringLiteral(ZIDI_INJECTION_TARGET_PATH), otherQtTarget));

        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        ZidiInjectionTarget first;
        const qint64 firstPid = startAppUnderTarget(first);
        QVERIFY(firstPid);
        const QString firstWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        ZidiInjectionTarget now = gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget(otherQtTarget);
        QVERIFY(now.start());
        // Both clear of the panel's place, side by side.
        QVERIFY(now.focus(QStringLiteral("plain")));
        const QString nowWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        xdotool({QStringLiteral("windowmove"), firstWindow, QStringLiteral("860"), QStringLiteral("0")});
        xdotool({QStringLiteral("windowmove"), nowWindow, QStringLiteral("420"), QStringLiteral("0")});
        QVERIFY(first.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), firstPid, answerWaitMs);

        const QRect hud((1280 - 520) / 2, 800 - 26 - 84, 520, 84);
        const QPoint finish = hud.topLeft() + QPoint(520 - 16 - 30 - 8 - 15, 84 / 2);
        user.movePointer(finish);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));
        QTRY_COMPARE_WITH_TIMEOUT(hudGeometry(m_app->processId()), std::optional<QRect>(hud), answerWaitMs);

        // The user goes to the other application, then clicks Finish.
        QVERIFY(now.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), now.pid(), answerWaitMs);
        user.movePointer(finish + QPoint(1, 1));
        user.pressButton();
        user.releaseButton();

        QTRY_VERIFY_WITH_TIMEOUT(!VoiceStorageService().loadHistory().isEmpty(), DictationTest::recognitionWaitMs);
        const QString text = VoiceStorageService().loadHistory().constFirst().finalText;
        QVERIFY(DictationTest::sharedWords(text, DictationTest::phrase) >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(now.field(QStringLiteral("plain")), text, answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        QCOMPARE(activeWindowPid(), now.pid());
        QCOMPARE(first.field(QStringLiteral("plain")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(VoiceStorageService().loadHistory().constFirst().targetAppName.value_or(QString()),
                                  receiver, answerWaitMs);
    }

    // A start refused while no window of ours shows (the dictation language
    // has no live model here): the panel shows the reason for a few seconds;
    // with the Studio open the Studio says it, and no panel shows.
    void refusedStartIsShownWhereTheUserLooks_data()
    {
        QTest::addColumn<bool>("studioShown");
        QTest::addColumn<bool>("byShortcut"); // else by link
        QTest::newRow("shortcut, Studio closed") << false << true;
        QTest::newRow("link, Studio closed") << false << false;
        QTest::newRow("shortcut, Studio open") << true << true;
    }

    void refusedStartIsShownWhereTheUserLooks()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, studioShown);
        QFETCH(bool, byShortcut);
        if (!studioShown && !startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::turkish;
        settings.startInMenuBarOnly = !studioShown;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(studioIsVisible(), studioShown, answerWaitMs);

        if (byShortcut) {
            ZidiX11TestClient keyboard;
            QVERIFY(keyboard.isConnected());
            keyboard.tap({XK_Super_L, XK_Alt_L, XK_v});
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("live session failed to start")),
                                 answerWaitMs);
        if (studioShown) {
            // Give the app the time it takes to show a window, then look.
            QTest::qWait(1000);
            QVERIFY(!hudGeometry(m_app->processId()).has_value());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        QVERIFY(!studioIsVisible());
        // And it goes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), answerWaitMs);
    }

    // Assistive technologies off: the insertion copies the text and asks
    // whether to turn them on. The question leaves the keyboard with the
    // application dictated into, and when it closes the focus stays there,
    // and does not go to the Studio.
    void accessibilityQuestionLeavesTheFocusWithTheTarget()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        const auto accessibilityBack = qScopeGuard([] { ZidiInjectionTarget::setAccessibilityEnabled(true); });

        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);
        // Turned off once the target runs, which keeps its own
        // accessibility on; the app asks the bus at the insertion.
        QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(false));

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));

        // Of the app's windows, not the Studio and not the panel.
        const auto question = [this] {
            return windowWithIdOfSize(m_app->processId(), [](QSize size) {
                return size != QSize(520, 84) && size.width() < 800 && size.height() < 400;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(question().has_value(), 30000);
        // Where the test desktop's focus follows the pointer, the question
        // may have shown under it.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, answerWaitMs);
        // The next keystroke still goes where the user was typing.
        user.tap({XK_k});
        QTRY_COMPARE_WITH_TIMEOUT(target.field(QStringLiteral("plain")), QStringLiteral("k"), answerWaitMs);

        // The user closes it; where the focus follows the pointer, the
        // window under it then gets the focus.
        user.requestClose(question()->id);
        QTRY_VERIFY_WITH_TIMEOUT(!question().has_value(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, answerWaitMs);
        // And it stays there.
        QTest::qWait(500);
        QCOMPARE(activeWindowPid(), targetPid);
    }

    // Escape typed into one of our own windows belongs to that window.
    void escapeInTheStudioLeavesDictationRunning()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);

        ZidiX11TestClient keyboard;
        QVERIFY(keyboard.isConnected());
        keyboard.tap({XK_Escape});
        // Nothing to wait for when nothing should happen: give the app the
        // time it takes to act on a key, then look.
        QTest::qWait(1000);
        QVERIFY(hudGeometry(m_app->processId()).has_value());
    }

    // The user works in the Studio, over the window last used, and finishes
    // there a dictation that will type nothing (Auto-Insert off, or nothing
    // said): the Studio stays the active window, in front of the other,
    // nothing is typed into the other, and the words said are kept in the
    // history.
    void finishThatTypesNothingLeavesTheStudioInFront_data()
    {
        QTest::addColumn<bool>("autoInsert");
        QTest::addColumn<bool>("speak");
        QTest::newRow("Auto-Insert off") << false << true;
        QTest::newRow("nothing said") << true << false;
    }

    void finishThatTypesNothingLeavesTheStudioInFront()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, autoInsert);
        QFETCH(bool, speak);
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        VoiceSettings settings = storage.loadSettings();
        settings.autoInjectIntoActiveApp = autoInsert;
        QVERIFY(storage.saveSettings(settings));
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        QVERIFY(startAccessibleApp());
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        xdotool({QStringLiteral("windowmove"), studioWindowId(), QStringLiteral("0"), QStringLiteral("0")});
        UsersWindow users(QStringLiteral("GTK entry"), fixtures.path());
        QVERIFY(users.start());
        // The other window over part of the Studio; the user clicks the
        // Studio, which comes to the front.
        xdotool({QStringLiteral("windowmove"), users.window(), QStringLiteral("300"), QStringLiteral("300")});
        user.movePointer(studioHeaderMargin());
        user.click(1, humanClickMs);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), studioWindowId()});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(user.isStackedAbove(studioWindowId().toUInt(), users.window().toUInt()), answerWaitMs);

        pressShortcut(user, 300);
        if (speak)
            QVERIFY(speakWhenListening(speech));
        else
            QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation listening")), answerWaitMs);
        const std::optional<QRect> finish = ZidiAccessibleTree::screenRect(
            QStringLiteral("push button"), QStringLiteral("Finish & Insert"), m_app->processId());
        QVERIFY(finish);
        user.movePointer(finish->center());
        user.click(1, humanClickMs);

        if (speak) {
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
            const QString text = storage.loadHistory().constFirst().finalText;
            QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), DictationTest::recognitionWaitMs);
        // Nothing to wait for when nothing should happen: give the window
        // manager the time it takes to act, then look.
        QTest::qWait(1000);
        QCOMPARE(activeWindowPid(), m_app->processId());
        QVERIFY(user.isStackedAbove(studioWindowId().toUInt(), users.window().toUInt()));
        QCOMPARE(users.text(), QString());
        QCOMPARE(storage.loadHistory().size(), speak ? 1 : 0);
    }

    // The user dictates into an application that is busy working when the
    // text is ready (a big file loading), and moves on to a terminal
    // before it answers the app's question about its focused field. Keys
    // sent then would type the text into the terminal: nothing goes there,
    // and where the field does not take the text over the accessibility
    // bus (a button has the focus), the text is on the clipboard for the
    // user and the history names no application. A text field takes the
    // text once the application is free; a user who stays gets it in
    // either.
    void textGoesOnlyIntoTheWindowDictatedInto_data()
    {
        QTest::addColumn<QString>("window"); // the application dictated into, as UsersWindow has it
        QTest::addColumn<bool>("userMoves"); // to a terminal while it works
        QTest::newRow("Qt button, the user moved to a terminal") << QStringLiteral("Qt button") << true;
        QTest::newRow("Qt line field, the user moved to a terminal") << QStringLiteral("Qt field") << true;
        QTest::newRow("Qt field that only pastes, the user stayed")
            << QStringLiteral("Qt field that only pastes") << false;
    }

    void textGoesOnlyIntoTheWindowDictatedInto()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(bool, userMoves);
        UsersDesk desk(window);
        QVERIFY(startDictatingInto(desk));
        // Busy from the stop until the test lets it go: the app's question
        // waits on it.
        const QString done = desk.fixtures.filePath(QStringLiteral("done"));
        const auto letGo = qScopeGuard([&done] { zidiWriteFile(done, QByteArray()); });
        QVERIFY(desk.users.command("work-until " + ZidiInjectionTarget::encoded(done), "working"));
        pressShortcut(desk.user, 300);
        QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);

        QTemporaryDir elsewhere;
        UsersWindow terminal(QStringLiteral("xterm"), elsewhere.path());
        if (userMoves)
            QVERIFY(terminal.start());
        zidiWriteFile(done, QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(), DictationTest::recognitionWaitMs);
        // Kept, whether it went out or onto the clipboard.
        VoiceStorageService storage;
        QCOMPARE(storage.loadHistory().size(), 1);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));

        const bool typed = window != QLatin1String("Qt button");
        // The clipboard holds what the user copied before when the text was
        // typed (a paste lends it), else the text.
        QVERIFY(desk.clipboardOwner.pollUntil(
            "read-clipboard", "clipboard " + ZidiInjectionTarget::encoded(typed ? copiedBefore() : text) + " 0x0 none"));
        QCOMPARE(desk.users.text(), typed ? text : QString());
        const std::optional<QString> named = storage.loadHistory().constFirst().targetAppName;
        QVERIFY2(!named || *named == QLatin1String("zidi_injection_target"), qPrintable(named.value_or(QString())));
        QCOMPARE(named.has_value(), typed);
        if (!userMoves)
            return;
        // What the user types in the terminal is the first it receives.
        QCOMPARE(activeWindowPid(), terminal.pid());
        desk.user.tap({XK_z});
        QTRY_COMPARE_WITH_TIMEOUT(terminal.text(), QStringLiteral("z"), answerWaitMs);
    }

    // The user opens a menu while speaking, and the dictation ends with the
    // menu open, by the silence or a stop link: the menu holds the keyboard
    // as a lock screen does, but asks for no password, whoever opened it
    // (the window's program, GTK or Qt, whose popups call themselves normal
    // windows; the window manager, its window menu opened by the keys over
    // the window's corner with the pointer away, a submenu beside it, its
    // desktop menu with a submenu opened by the keys; another program, as
    // a tray icon's does), nor does a popup inside the window that takes
    // its focus and holds no grab (the GTK entry's emoji chooser, a menu
    // button's popover): nothing goes into it.
    // The dictation is kept in the history and typed once the menu closes;
    // a menu left open leaves it on the clipboard, with a message that says
    // so. A password field is still skipped, and a lock screen's grab still
    // counts as a password's: neither dictation is kept.
    void menuOpenAtTheFinishIsNoPassword_data()
    {
        QTest::addColumn<QString>("window"); // as UsersWindow has it
        QTest::addColumn<bool>("bySilence"); // else a stop link
        // "menu bar" (the GTK target's), "context" (the Qt field's), "choices"
        // (the Qt target's list), "desktop" (the window manager's), "desktop's
        // submenu" (openbox's, by the keys), "window menu" (the window
        // manager's, by its keys), "window menu's submenu" (jwm's), "emoji
        // chooser" or "popover" (the GTK target's), "another program's",
        // "lock screen" (a grab by a window covering the screen), or none.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("closed"); // by the user, 2 s after the finish; else left open
        QTest::newRow("GTK entry, silence, menu bar's menu closed")
            << QStringLiteral("GTK entry") << true << QStringLiteral("menu bar") << true;
        QTest::newRow("GTK text view, stop link, menu bar's menu closed")
            << QStringLiteral("GTK text view") << false << QStringLiteral("menu bar") << true;
        QTest::newRow("GTK entry, stop link, menu bar's menu left open")
            << QStringLiteral("GTK entry") << false << QStringLiteral("menu bar") << false;
        QTest::newRow("GTK password entry, stop link") << QStringLiteral("GTK password entry") << false << QString() << true;
        QTest::newRow("Qt field, silence, context menu closed")
            << QStringLiteral("Qt field") << true << QStringLiteral("context") << true;
        QTest::newRow("Qt field, stop link, context menu closed")
            << QStringLiteral("Qt field") << false << QStringLiteral("context") << true;
        QTest::newRow("Qt field, stop link, list's choices closed")
            << QStringLiteral("Qt field") << false << QStringLiteral("choices") << true;
        QTest::newRow("GTK entry, stop link, desktop's menu closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("desktop") << true;
        QTest::newRow("GTK entry, stop link, another program's menu closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("another program's") << true;
        QTest::newRow("GTK entry, stop link, window menu closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("window menu") << true;
        QTest::newRow("GTK entry, stop link, window menu's submenu closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("window menu's submenu") << true;
        QTest::newRow("GTK entry, stop link, desktop's submenu closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("desktop's submenu") << true;
        QTest::newRow("GTK entry, silence, emoji chooser closed")
            << QStringLiteral("GTK entry") << true << QStringLiteral("emoji chooser") << true;
        QTest::newRow("GTK entry, stop link, menu button's popover closed")
            << QStringLiteral("GTK entry") << false << QStringLiteral("popover") << true;
        QTest::newRow("Qt password field, stop link") << QStringLiteral("Qt password field") << false << QString() << true;
        QTest::newRow("GTK entry, stop link, lock screen")
            << QStringLiteral("GTK entry") << false << QStringLiteral("lock screen") << true;
    }

    void menuOpenAtTheFinishIsNoPassword()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(bool, bySilence);
        QFETCH(QString, menu);
        QFETCH(bool, closed);
        // Each window manager's own menus where it has them; a popup inside
        // the window is the same on every one, looked at on jwm.
        const QByteArray windowManager = ZidiX11TestClient().windowManagerName();
        if (menu == QLatin1String("desktop's submenu") && windowManager != "Openbox")
            QSKIP("openbox's desktop menu is the one with a submenu here");
        if (menu == QLatin1String("window menu's submenu") && windowManager != "JWM")
            QSKIP("jwm's window menu's submenu opens beside it; looked at on jwm");
        if ((menu == QLatin1String("emoji chooser") || menu == QLatin1String("popover")) && windowManager != "JWM")
            QSKIP("a popup inside the window is the same on every window manager; looked at on jwm");
        UsersDesk desk(window);
        // A silence long enough that a busy machine's stalls in the playback
        // are not taken for the end of the speech.
        QVERIFY(readyToDictate(desk, bySilence ? 8.0 : 120.0));
        const auto closeLeftOpen = qScopeGuard([&desk] { ZidiUserMenus::closeAnyLeftOpen(desk.user); });
        pressShortcut(desk.user, 300);
        QVERIFY(listensWithThePanelShown());
        const bool lockScreen = menu == QLatin1String("lock screen");
        if (menu.startsWith(QLatin1String("desktop")) || menu.startsWith(QLatin1String("window menu")))
            QVERIFY(ZidiUserMenus::openWindowManagers(desk.user, menu));
        else if (menu == QLatin1String("another program's"))
            QVERIFY(desk.clipboardOwner.command("popup-menu", "menu 1")
                    && QTest::qWaitFor(ZidiUserMenus::keyboardIsHeld, answerWaitMs));
        else if (!menu.isEmpty() && !lockScreen)
            QVERIFY(desk.users.openMenu(desk.user, menu == QLatin1String("menu bar") ? QByteArray() : menu.toLatin1()));
        QVERIFY(speakWhenListening(desk.speech));
        ZidiX11TestClient locker;
        if (lockScreen) {
            QVERIFY(locker.createWindow(locker.screen(), "zidi-lock-screen", true));
            QVERIFY(locker.grabKeyboard());
        }
        if (!bySilence)
            QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        VoiceStorageService storage;
        const QString leftOnTheClipboard = QStringLiteral("Dictation left on the clipboard: ");
        if (menu.isEmpty() || lockScreen) {
            // Kept only for the moment it takes to learn the text is a password's.
            QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)),
                                      DictationTest::recognitionWaitMs);
            QVERIFY2(logText(*m_environment)
                         .contains(leftOnTheClipboard
                                   + (lockScreen ? QStringLiteral("Protected password field detected")
                                                 : QStringLiteral("Secure text field skipped"))),
                     qPrintable(logTail(*m_environment)));
            QVERIFY(storage.loadHistory().isEmpty());
            QCOMPARE(desk.users.text(), QString());
            locker.ungrabKeyboard();
            const auto copied = [&desk] {
                const QList<QByteArray> answer = desk.clipboardOwner.ask("read-clipboard", "clipboard");
                return QString::fromUtf8(QByteArray::fromBase64(answer.value(0)));
            };
            QTRY_VERIFY_WITH_TIMEOUT(DictationTest::sharedWords(copied(), DictationTest::phrase) >= 1, answerWaitMs);
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);

        if (closed) {
            // Nothing to wait for while nothing should happen: the text goes
            // out right after it is ready. Give the app the time, then
            // look: it waits for the menu.
            QTest::qWait(2000);
            QCOMPARE(desk.users.text(), QString());
            QVERIFY(desk.users.closeMenu(desk.user));
            verifyTypedOnce(desk);
            const QString log = logText(*m_environment);
            QVERIFY2(!log.contains(leftOnTheClipboard) && !log.contains(QStringLiteral("password")),
                     qPrintable(logTail(*m_environment)));
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)), 60000);
        QCOMPARE(storage.loadHistory().size(), 1);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QVERIFY(desk.clipboardOwner.pollUntil("read-clipboard",
                                              "clipboard " + ZidiInjectionTarget::encoded(text) + " 0x0 none"));
        QCOMPARE(desk.users.text(), QString());
        const QString log = logText(*m_environment);
        QVERIFY2(log.contains(leftOnTheClipboard + QStringLiteral("A menu stayed open in the window")),
                 qPrintable(logTail(*m_environment)));
        QVERIFY(desk.users.closeMenu(desk.user));
    }

    // The user dictates into a field inside a popover (a "Login" button's
    // password entry or search entry), or opens after the start a popover
    // whose close hands the focus on to another field. The field dictated
    // into is the target wherever it sits: the password entry's text is a
    // password's as in a password entry outside a popover, whatever the
    // user does after the finish (closes the popover 2 s after it, leaves
    // it open, goes to another window 2 s after it): typed nowhere, not
    // kept, on the clipboard; the search entry's text is typed there once
    // and kept. The text never goes into the field a popover's close gave
    // the focus to: it is kept, on the clipboard, with a message that says so.
    void dictatedFieldIsTheTarget_data()
    {
        QTest::addColumn<QString>("window"); // as UsersWindow has it
        // 2 s after the text is ready: "close" the popover, "move away" to
        // another window, or nothing; "jump": the popover that hands the
        // focus on, opened after the start, closed then.
        QTest::addColumn<QString>("then");
        QTest::newRow("password entry in a popover, closed 2 s after the finish")
            << QStringLiteral("GTK password entry in a popover") << QStringLiteral("close");
        QTest::newRow("password entry in a popover, left open")
            << QStringLiteral("GTK password entry in a popover") << QString();
        QTest::newRow("password entry in a popover, the user moves away")
            << QStringLiteral("GTK password entry in a popover") << QStringLiteral("move away");
        QTest::newRow("search entry in a popover, left open")
            << QStringLiteral("GTK search entry in a popover") << QString();
        QTest::newRow("entry, a popover handing the focus to another field")
            << QStringLiteral("GTK entry") << QStringLiteral("jump");
    }

    void dictatedFieldIsTheTarget()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(QString, then);
        UsersDesk desk(window);
        // Only the stop link ends the dictation.
        QVERIFY(readyToDictate(desk));
        pressShortcut(desk.user, 300);
        QVERIFY(listensWithThePanelShown());
        const bool handsOn = then == QLatin1String("jump");
        if (handsOn)
            QVERIFY(desk.users.openMenu(desk.user, "jump"));
        QVERIFY(speakWhenListening(desk.speech));
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        VoiceStorageService storage;
        if (!then.isEmpty()) {
            // The text is ready. An Escape before it is the waveform
            // panel's, which cancels the dictation.
            QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)),
                                      DictationTest::recognitionWaitMs);
            // Nothing to wait for while nothing should happen.
            QTest::qWait(2000);
            // The popover the user left open still holds the keyboard.
            if (then == QLatin1String("move away"))
                QVERIFY(desk.clipboardOwner.focusInToolkit(QStringLiteral("plain")));
            else
                QVERIFY(desk.users.closeMenu(desk.user));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);
        const QString log = logText(*m_environment);
        const QString leftOnTheClipboard = QStringLiteral("Dictation left on the clipboard: ");
        const QString dictatedInto = window == QLatin1String("GTK search entry in a popover") ? QStringLiteral("find")
            : window == QLatin1String("GTK entry")                                           ? QStringLiteral("plain")
                                                                                              : QStringLiteral("secret");
        if (window.contains(QLatin1String("password"))) {
            QVERIFY2(log.contains(leftOnTheClipboard + QStringLiteral("Secure text field skipped")),
                     qPrintable(logTail(*m_environment)));
            QVERIFY(storage.loadHistory().isEmpty());
            const auto copied = [&desk] {
                const QList<QByteArray> answer = desk.clipboardOwner.ask("read-clipboard", "clipboard");
                return QString::fromUtf8(QByteArray::fromBase64(answer.value(0)));
            };
            QTRY_VERIFY_WITH_TIMEOUT(DictationTest::sharedWords(copied(), DictationTest::phrase) >= 1, answerWaitMs);
        } else if (handsOn) {
            QVERIFY2(log.contains(leftOnTheClipboard
                                  + QStringLiteral("The focus went from the field you dictated into to another one")),
                     qPrintable(logTail(*m_environment)));
            QCOMPARE(storage.loadHistory().size(), 1);
            const QString text = storage.loadHistory().constFirst().finalText;
            QVERIFY(desk.clipboardOwner.pollUntil("read-clipboard",
                                                  "clipboard " + ZidiInjectionTarget::encoded(text) + " 0x0 none"));
            QCOMPARE(storage.loadHistory().constFirst().targetAppName, std::nullopt);
        } else {
            verifyTypedOnce(desk);
            QVERIFY2(!logText(*m_environment).contains(leftOnTheClipboard), qPrintable(logTail(*m_environment)));
        }
        for (const QString field : {"plain", "notes", "password", "find", "secret"}) {
            if (field != dictatedInto || window.contains(QLatin1String("password")) || handsOn)
                QVERIFY2(desk.users.textOf(field).isEmpty(), qPrintable(field));
        }
    }

    // The user closes the window dictated into while still holding the
    // shortcut that stopped the dictation (a window manager may go on naming
    // it active): no keys go out (they would go to whatever window has the
    // focus now), the text is on the clipboard, and the message says the
    // window was closed.
    void closedWhileTheStopKeysAreHeldGetsNoKeys()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        UsersDesk desk(QStringLiteral("GTK entry"));
        QVERIFY(startDictatingInto(desk));
        // A paste's keys, from any keyboard, whoever has the focus.
        ZidiX11TestClient keys;
        keys.watchKeyPresses();
        desk.user.press(XK_Super_L);
        desk.user.press(XK_Alt_L);
        desk.user.press(XK_v);
        const auto release = [&desk] {
            desk.user.release(XK_v);
            desk.user.release(XK_Alt_L);
            desk.user.release(XK_Super_L);
        };
        auto letGo = qScopeGuard(release);
        // The text is ready, waiting for the keys.
        QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);
        const qint64 users = desk.users.pid();
        desk.user.requestClose(desk.users.window().toUInt());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(users), 0) != 0, answerWaitMs);
        letGo.dismiss();
        release();

        QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)), 30000);
        verifyClosedWindowGotNothing(desk.clipboardOwner, keys);
    }

    // The program dictated into opens a window of its own after the start:
    // a modal dialog, transient for the window, whose entry takes the
    // focus 1 s into the phrase, closed 2 s after the text is ready (typed
    // once into the entry dictated into, nothing in the dialog) or left
    // open past the bound (typed nowhere, on the clipboard, a message that
    // says so); or the dictation is started in the line field of a Qt
    // menu (a widget action, a window of its own on the accessibility
    // bus), closed with Escape 2 s after the text is ready: nothing in the
    // window's own line field, where the focus goes back. Kept each time.
    void programsOwnNewWindowIsInTheWay_data()
    {
        QTest::addColumn<QString>("window"); // as UsersWindow has it
        QTest::addColumn<QString>("then");   // "close" the dialog, "escape" the menu, or nothing
        QTest::addColumn<QString>("message"); // the log's, where the text was left on the clipboard
        QTest::newRow("dialog closed 2 s after the finish") << QStringLiteral("GTK entry") << QStringLiteral("close")
                                                            << QString();
        QTest::newRow("dialog left open past the bound")
            << QStringLiteral("GTK entry") << QString()
            << QStringLiteral("Another window of the application you dictated into stayed in front");
    }

    void programsOwnNewWindowIsInTheWay()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(QString, then);
        QFETCH(QString, message);
        const bool inMenu = then == QLatin1String("escape");
        UsersDesk desk(window);
        QVERIFY(readyToDictate(desk));
        if (inMenu) {
            // The menu holds the keyboard: the dictation starts by a link.
            QVERIFY(desk.users.command("menu-with-field", "menu 1"));
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        } else {
            pressShortcut(desk.user, 300);
        }
        QVERIFY(listensWithThePanelShown());
        if (!inMenu)
            QVERIFY(desk.users.command("dialog-after 1000", "dialog soon"));
        QVERIFY(speakWhenListening(desk.speech));
        // Open before the finish, however late a busy machine shows it.
        if (!inMenu)
            QVERIFY(desk.users.waitForLine("dialog 1"));
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);
        const auto nothingTyped = [&desk] {
            for (const QString field : {"plain", "dialog", "menufield"}) {
                if (!desk.users.textOf(field).isEmpty())
                    return false;
            }
            return true;
        };
        if (!then.isEmpty()) {
            // Nothing to wait for while nothing should happen.
            QTest::qWait(2000);
            QVERIFY(nothingTyped());
            if (inMenu)
                desk.user.tap({XK_Escape});
            else
                QVERIFY(desk.users.command("close-dialog", "dialog 0"));
        }
        if (message.isEmpty()) {
            verifyTypedOnce(desk);
            QCOMPARE(desk.users.textOf(QStringLiteral("dialog")), QString());
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)), 90000);
        QVERIFY2(logText(*m_environment).contains(QStringLiteral("Dictation left on the clipboard: ") + message),
                 qPrintable(logTail(*m_environment)));
        VoiceStorageService storage;
        QCOMPARE(storage.loadHistory().size(), 1);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY(desk.clipboardOwner.pollUntil("read-clipboard",
                                              "clipboard " + ZidiInjectionTarget::encoded(text) + " 0x0 none"));
        QVERIFY(nothingTyped());
        if (!inMenu)
            QVERIFY(desk.users.command("close-dialog", "dialog 0"));
    }

    // The user closes the window dictated into while speaking, another
    // program's window behind it, which the window manager or the user
    // gives the focus to: the text was for the closed window. Nothing is
    // typed anywhere, the clipboard holds the text, the message says the
    // window was closed and the dictation is kept, however the dictation
    // ends: a stop link, or the stop keys held down until the text is
    // ready, also with the app at nice 19 beside a busy loop per processor.
    void closedDuringThePhraseTypesNowhere_data()
    {
        QTest::addColumn<bool>("keysHeld"); // else a stop link
        QTest::addColumn<bool>("crowded");
        QTest::newRow("stop link") << false << false;
        QTest::newRow("stop keys held") << true << false;
        QTest::newRow("stop keys held, the app on a busy machine") << true << true;
    }

    void closedDuringThePhraseTypesNowhere()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, keysHeld);
        QFETCH(bool, crowded);
        UsersDesk desk(QStringLiteral("GTK entry"));
        QVERIFY(readyToDictate(desk));
        pressShortcut(desk.user, 300);
        QVERIFY(listensWithThePanelShown());
        QVERIFY(speakWhenListening(desk.speech));
        const qint64 users = desk.users.pid();
        desk.user.requestClose(desk.users.window().toUInt());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(users), 0) != 0, answerWaitMs);
        // Whatever window the window manager chose, the other program's
        // field has the focus now, as the user finds it.
        ZidiInjectionTarget &other = desk.clipboardOwner;
        QVERIFY(other.focus(QStringLiteral("plain")));
        ZidiCrowdedMachine machine;
        if (crowded)
            QVERIFY(machine.crowd(m_app->processId()));
        // A paste's keys, from any keyboard, whoever has the focus.
        ZidiX11TestClient keys;
        keys.watchKeyPresses();
        if (keysHeld) {
            desk.user.press(XK_Super_L);
            desk.user.press(XK_Alt_L);
            desk.user.press(XK_v);
            const auto release = qScopeGuard([&desk] {
                desk.user.release(XK_v);
                desk.user.release(XK_Alt_L);
                desk.user.release(XK_Super_L);
            });
            QTRY_VERIFY2_WITH_TIMEOUT(textIsReady(), qPrintable(logTail(*m_environment)),
                                      DictationTest::recognitionWaitMs);
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(), qPrintable(logTail(*m_environment)), DictationTest::recognitionWaitMs);
        verifyClosedWindowGotNothing(other, keys);
        QCOMPARE(other.field(QStringLiteral("plain")), QString());
    }

    // Only speech types: with the shortcut, dictations into a GTK entry, one
    // launch for all, each hearing one sound played once the panel says
    // "Speak now". Noise, keys, breathing or music that start a second into
    // the listening, pause twice and stop 1.5 s before the stop (as a
    // microphone hears them, never from the first sample) type and keep
    // nothing, and the app says it heard no speech, nor do held chords, a
    // melody with vibrato, a hummed tune or laughter, voiced as they are
    // (three times each, before and after whispers); a
    // short answer said in a quiet room or over a fan's noise 10 dB below it
    // is typed and kept, and so are whispered answers (espeak-ng's male and
    // female whispers) and a voice below 60 Hz, as the stock decoder reads
    // the app's own recording of the dictation wherever it reads them right
    // there: in digital silence, where it reads most of them right, and once
    // in a room, where it often does not.
    void onlySpeechIsTyped()
    {
        using ZidiSpeechFixtures::Noise;
        const QStringList deepest = {QStringLiteral("-p"), QStringLiteral("0")};
        dictateEach({
            {"pink noise at -44 dBFS", Noise::pink, -44.0},
            {"white noise at -50 dBFS", Noise::white, -50.0},
            {"keyboard clicks at -44 dBFS", Noise::clicks, -44.0},
            {"breathing at -44 dBFS", Noise::breath, -44.0},
            {"music at -44 dBFS", Noise::music, -44.0},
            {"\"Yes.\" in a quiet room", Noise::pink, 40.0, true, Row::asStockReadsThem},
            {"\"Yes.\" over pink noise at 10 dB", Noise::pink, 10.0, true},
            {"pink noise at -44 dBFS, after speech", Noise::pink, -44.0},
            {"a melody with vibrato at -30 dBFS", Noise::melody, -30.0},
            {"a hummed tune at -30 dBFS", Noise::hummed, -30.0},
            {"laughter at -30 dBFS", Noise::laughter, -30.0},
            // Held chords, a melody, a tune and laughter three times each.
            {"music at -44 dBFS, again", Noise::music, -44.0},
            {"a melody with vibrato at -30 dBFS, again", Noise::melody, -30.0},
            {"a hummed tune at -30 dBFS, again", Noise::hummed, -30.0},
            {"laughter at -30 dBFS, again", Noise::laughter, -30.0},
            {"whispered \"yes\"", Noise::pink, noiseGated, true, Row::asStockReadsThem, "yes", "en-us+whisper"},
            {"music at -44 dBFS, a third time", Noise::music, -44.0},
            {"a melody with vibrato at -30 dBFS, a third time", Noise::melody, -30.0},
            {"whispered \"no\"", Noise::pink, noiseGated, true, Row::asStockReadsThem, "no", "en-us+whisper"},
            {"a hummed tune at -30 dBFS, a third time", Noise::hummed, -30.0},
            {"laughter at -30 dBFS, a third time", Noise::laughter, -30.0},
            {"whispered \"thank you\"", Noise::pink, noiseGated, true, Row::asStockReadsThem, "thank you", "en-us+whisper"},
            {"\"yes\" in a female whisper", Noise::pink, noiseGated, true, Row::asStockReadsThem, "yes", "en-us+whisperf"},
            {"\"stop\" below 60 Hz", Noise::pink, noiseGated, true, Row::asStockReadsThem, "stop", "en-us", deepest},
            {"\"yes\" in a female whisper, again", Noise::pink, 40.0, true, Row::asStockReadsThem, "yes", "en-us+whisperf"},
        });
    }

    // Speech with music in the room is typed: "Yes." and a sentence with a
    // hummed tune, chords or a melody playing 20–35 dB below the voice,
    // wherever the stock decoder reads the words in the same sound ("Yes."
    // among the words typed; a sentence typed, not dropped as no speech:
    // after the dictations over music before it, the recogniser reads it
    // worse than the stock decoder does); the same sounds alone type and
    // keep nothing. One launch for all.
    void speechOverMusicIsTyped()
    {
        using ZidiSpeechFixtures::Noise;
        const char *sentence = "The birch canoe slid on the smooth planks.";
        dictateEach({
            {"\"Yes.\" over a hummed tune 20 dB below", Noise::hummed, 20.0, true, Row::theWords},
            {"\"Yes.\" over chords 30 dB below", Noise::music, 30.0, true, Row::theWords},
            {"\"Yes.\" over a melody 35 dB below", Noise::melody, 35.0, true, Row::theWords},
            {"a hummed tune at -30 dBFS", Noise::hummed, -30.0},
            {"a sentence over a hummed tune 35 dB below", Noise::hummed, 35.0, true, Row::anyWords, sentence},
            {"a sentence over chords 20 dB below", Noise::music, 20.0, true, Row::anyWords, sentence},
            {"a sentence over a melody 30 dB below", Noise::melody, 30.0, true, Row::anyWords, sentence},
            {"music at -30 dBFS", Noise::music, -30.0},
            {"\"Yes.\" over a hummed tune 30 dB below", Noise::hummed, 30.0, true, Row::theWords},
            {"\"Yes.\" over chords 35 dB below", Noise::music, 35.0, true, Row::theWords},
            {"\"Yes.\" over a melody 20 dB below", Noise::melody, 20.0, true, Row::theWords},
            {"a melody with vibrato at -30 dBFS", Noise::melody, -30.0},
            {"\"Yes.\" over a hummed tune 35 dB below", Noise::hummed, 35.0, true, Row::theWords},
            {"\"Yes.\" over chords 20 dB below", Noise::music, 20.0, true, Row::theWords},
            {"\"Yes.\" over a melody 30 dB below", Noise::melody, 30.0, true, Row::theWords},
        });
    }

    // The app starved, as a build beside it starves it: at nice 19, pinned
    // to one processor beside two busy loops, from before the shortcut
    // starts the dictation until its text is in. Each step then takes many
    // times as long: the start ends listening however late (its stream's
    // reader, waiting for a turn, is not a silent server), and the
    // recogniser, waiting for a turn most of the time, is waited for
    // however late it ends: the sentence is typed whole, as the app reads
    // it on a quiet machine (a dictation before the loops, the recogniser
    // warm as for the others), three times of three, never "No speech
    // detected.", a partial text or a recogniser given up on. Each step's
    // time and the app's processor time are printed, not judged.
    void starvedAppTypesTheWholeSentence()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        using namespace ZidiProcessorPlacement;
        // What a starved step may take: over ten minutes at a load of 50,
        // with other busy programs on the same processor; never for ever.
        constexpr int starvedWaitMs = 30 * 60000;
        // The first after the launch reads cold; the second is the quiet reading.
        constexpr int quietDictations = 2;
        // One in the suite, whose every starved minute is a minute of the
        // run; VOZOZODOD_STARVED_DICTATIONS asks for more in a row.
        const int starvedDictations = std::max(1, qEnvironmentVariableIntValue("VOZOZODOD_STARVED_DICTATIONS"));
        UsersDesk desk(QStringLiteral("GTK entry"));
        QVERIFY(readyToDictate(desk, 120.0));
        const qint64 app = m_app->processId();
        const std::vector<int> processors = allowedProcessors();
        QVERIFY(!processors.empty());
        ZidiCrowdedMachine loops;
        const auto log = [this] { return logText(*m_environment); };
        // The app's processor time so far, in clock ticks: what a starved
        // dictation cost it, beside how long it took.
        const auto appTicks = [app] {
            const QByteArray stat = zidiReadFile(QStringLiteral("/proc/%1/stat").arg(app));
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
        };

        VoiceStorageService storage;
        QString quiet;
        for (int dictation = 1; dictation <= quietDictations + starvedDictations; ++dictation) {
            const bool starved = dictation > quietDictations;
            const QString which = QStringLiteral("dictation %1%2: ").arg(dictation).arg(starved ? ", starved" : "");
            if (starved) {
                QVERIFY2(placeThreads(app, 19, {processors.front()}),
                         "the app's threads could not be put at nice 19 on one processor");
                QVERIFY(loops.crowdProcessor(processors.front(), 2));
            }
            QElapsedTimer step;
            step.start();
            const qint64 ticksBefore = appTicks();
            pressShortcut(desk.user, 300);
            const int stepWaitMs = starved ? starvedWaitMs : answerWaitMs;
            QTRY_VERIFY2_WITH_TIMEOUT(log().count(QStringLiteral("Dictation listening")) >= dictation,
                                      qPrintable(which + logTail(*m_environment)), stepWaitMs);
            qInfo("%s listening after %lld ms", qPrintable(which), step.restart());
            QVERIFY2(speakWhenListening(desk.speech, dictation), qPrintable(which + logTail(*m_environment)));
            qInfo("%s spoken after %lld ms", qPrintable(which), step.restart());
            pressShortcut(desk.user, 300);
            QTRY_VERIFY2_WITH_TIMEOUT(log().count(QStringLiteral("Dictation completed"))
                                          + log().count(QStringLiteral("Dictation finished with no speech recognised"))
                                          >= dictation,
                                      qPrintable(which + logTail(*m_environment)), starvedWaitMs);
            QVERIFY2(!log().contains(QStringLiteral("Dictation finished with no speech recognised"))
                         && !log().contains(QStringLiteral("Live speech stopped responding")),
                     qPrintable(which + logTail(*m_environment)));
            qInfo("%s finished after %lld ms; the app's processor time since the start: %lld ticks", qPrintable(which),
                  step.restart(), appTicks() - ticksBefore);
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictation, starvedWaitMs);
            const QString text = storage.loadHistory().constFirst().finalText;
            QTRY_COMPARE_WITH_TIMEOUT(desk.users.text(), text, starvedWaitMs);
            if (dictation == quietDictations)
                quiet = text;
            if (starved)
                QVERIFY2(SpeechTest::words(text) == SpeechTest::words(quiet),
                         qPrintable(which + text + QStringLiteral(" / quiet: ") + quiet));
            else
                QVERIFY2(SpeechTest::sharedWordRatio(DictationTest::phrase, text) >= 0.5, qPrintable(which + text));
            QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(dictation), starvedWaitMs);
            if (starved) {
                const QString endedLoop = loops.endedLoop();
                QVERIFY2(endedLoop.isEmpty(), qPrintable("a busy loop beside the app ended (" + endedLoop + ')'));
                loops.end();
                QVERIFY(placeThreads(app, 0, processors));
            }
            QVERIFY(desk.users.clear());
        }
    }

    // A sibling app's toggle reaches the dictation road like the hotkey does.
    void suiteCommandTogglesDictation()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        const ZidiSuiteCommandBus bus;
        QVERIFY(bus.enqueue(ZidiSuiteCommandEnvelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                     ZidiSuiteApp::zidiTask, ZidiSuiteApp::vozoZodod,
                                                     ZidiSuiteCommandKind::voiceToggleDictation, {}, {}, {})));
        QVERIFY(ZidiSuiteNotifications::post(ZidiSuiteCommandBus::notificationName(ZidiSuiteApp::vozoZodod)));
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation live speech started")), answerWaitMs);
    }

    // The program of the user's window stops answering as a dictation is
    // finished (stopped here, for 60 s; in use, hung on a disk or a network
    // share), and so does the program holding the clipboard the user copied
    // before, which a paste keeps for after it: the app goes on. Every link
    // meanwhile is answered (a second launch waits 5 s for each of its two
    // tries), the shortcut starts a new dictation 40 s in and its panel
    // shows, and once the programs go on nothing is typed twice.
    void stoppedProgramsLeaveTheAppAnswering_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("typedAtLeast"); // times the phrase is in the window at the end
        // Off the accessibility bus: pasted; the paste key waits in the
        // stopped program, which takes the text from the clipboard when it
        // goes on (the paste ended "copied to clipboard"). The terminal's
        // keys wait in it the same way: it reads them when it goes on.
        QTest::newRow("xterm") << QStringLiteral("xterm") << 2;
        QTest::newRow("GTK entry off the accessibility bus")
            << QStringLiteral("GTK entry off the accessibility bus") << 2;
        // On the bus: a field that can't be asked about takes no paste; an
        // insertion sent before the program stopped may still go in.
        QTest::newRow("Qt field") << QStringLiteral("Qt field") << 1;
        QTest::newRow("GTK entry") << QStringLiteral("GTK entry") << 1;
    }
    void stoppedProgramsLeaveTheAppAnswering()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(int, typedAtLeast);
        UsersDesk desk(window);
        QVERIFY(startDictatingInto(desk));
        const auto users = pid_t(desk.users.pid());
        const auto owner = pid_t(desk.clipboardOwner.pid());
        QCOMPARE(::kill(users, SIGSTOP), 0);
        QCOMPARE(::kill(owner, SIGSTOP), 0);
        auto goOn = qScopeGuard([users, owner] {
            ::kill(users, SIGCONT);
            ::kill(owner, SIGCONT);
        });
        QElapsedTimer stopped;
        stopped.start();
        const auto answersLinksUntil = [&](qint64 ms) {
            while (stopped.elapsed() < ms) {
                // Does nothing without a meeting: only the answer counts.
                if (!launchSecond({QStringLiteral("vozozodod://meeting/stop")}))
                    return false;
                QTest::qWait(500);
            }
            return true;
        };

        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        QVERIFY2(answersLinksUntil(40000), qPrintable(logTail(*m_environment)));
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation completed")),
                                 DictationTest::recognitionWaitMs);
        pressShortcut(desk.user, 0);
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
        QVERIFY(speakWhenListening(desk.speech, 2));
        QVERIFY2(answersLinksUntil(60000), qPrintable(logTail(*m_environment)));

        goOn.dismiss();
        QCOMPARE(::kill(users, SIGCONT), 0);
        QCOMPARE(::kill(owner, SIGCONT), 0);
        // What the first dictation sent the stopped program arrives first.
        if (typedAtLeast == 2)
            QTRY_VERIFY_WITH_TIMEOUT(!desk.users.text().isEmpty(), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        VoiceStorageService storage;
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(2), 30000);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        // The same phrase in both dictations: the window holds it once for
        // each at most.
        QTRY_VERIFY_WITH_TIMEOUT(desk.users.text().count(text) >= typedAtLeast, answerWaitMs);
        QTest::qWait(1000);
        QVERIFY2(desk.users.text().count(text) <= 2, qPrintable(desk.users.text()));
    }

    // The user copied a text or a picture, then dictates into a GTK entry
    // of a program kept off the accessibility bus, which takes the
    // dictation by a paste: it is typed once, and the clipboard is what it
    // was for the next paste anywhere, the text in its own characters byte
    // for byte, the picture with the same pixels; the selection (PRIMARY)
    // is never lent. A program holding the clipboard that stopped
    // answering costs it, and the user is told; the app answers its links
    // all the while. A copy the user makes while the old clipboard is read
    // is the one kept; one made half a second after the text stays, and
    // the next dictation records; a picture put back is offered as it was
    // read, so another program asking for it in other forms holds nothing
    // up; one too slow to give is told as such.
    void clipboardComesBackAfterThePaste_data()
    {
        // "GTK 3", "Qt", "stopped" (the Qt target, stopped), or "slow Qt"
        // (the Qt target busy 6 s before each answer; 'xclip' copies anew
        // while it works on the text; ", moved on": the user moves to a
        // terminal instead); ", then a copy": another program copies half
        // a second after the text, and the user dictates again
        QTest::addColumn<QString>("copiedIn");
        QTest::addColumn<QByteArray>("text");  // UTF-8; empty: none
        QTest::addColumn<int>("pictureSide");  // ZidiClipboardFixtures::largePicture(side); 0: none
        QTest::addColumn<QByteArray>("selected"); // PRIMARY, held by xclip; empty: left as it is
        const QByteArray twoLines = ZidiClipboardFixtures::twoLines();
        const QByteArray selectedLine = QStringLiteral("Grüße — naïve café ğüşıöç ✓").toUtf8();
        QTest::newRow("GTK 3, two lines") << QStringLiteral("GTK 3, then a copy") << twoLines << 0 << QByteArray();
        QTest::newRow("GTK 3, 3 MB of text")
            << QStringLiteral("GTK 3") << ZidiClipboardFixtures::largeText() << 0 << QByteArray();
        QTest::newRow("Qt, a 5 MB PNG") << QStringLiteral("Qt") << QByteArray() << 1300 << QByteArray();
        QTest::newRow("stopped program") << QStringLiteral("stopped") << QByteArray() << 0 << QByteArray();
        QTest::newRow("GTK 3, two lines, a selection held by xclip")
            << QStringLiteral("GTK 3") << twoLines << 0 << selectedLine;
        QTest::newRow("xclip copies during a slow Qt program's read")
            << QStringLiteral("slow Qt") << QByteArray("the older copy") << 0 << QByteArray();
        QTest::newRow("Qt, a 40 MB PNG") << QStringLiteral("Qt") << QByteArray() << 3700 << QByteArray();
        // Not typed: the clipboard holds the dictation, the selection as it was.
        QTest::newRow("the user moves to another terminal during a slow Qt program's read, a selection held by xclip")
            << QStringLiteral("slow Qt, moved on") << QByteArray("the older copy") << 0 << selectedLine;
    }

    void clipboardComesBackAfterThePaste()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, copiedIn);
        QFETCH(QByteArray, text);
        QFETCH(int, pictureSide);
        QFETCH(QByteArray, selected);
        const bool movesOn = copiedIn.endsWith(QLatin1String(", moved on"));
        const bool thenACopy = copiedIn.endsWith(QLatin1String(", then a copy"));
        UsersDesk desk(QStringLiteral("GTK entry off the accessibility bus"));
        desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
        QVERIFY(!desk.speech.isEmpty());
        const QImage image = pictureSide ? ZidiClipboardFixtures::largePicture(pictureSide) : QImage();
        const QString file = desk.fixtures.filePath(QStringLiteral("copied.png"));
        if (pictureSide)
            QVERIFY(image.save(file, "PNG"));
        ZidiInjectionTarget gtkOwner = ZidiInjectionTarget::gtk();
        ZidiInjectionTarget &owner = copiedIn.startsWith(QLatin1String("GTK 3")) ? gtkOwner : desk.clipboardOwner;
        QVERIFY(owner.start());
        if (copiedIn == QLatin1String("stopped"))
            QVERIFY(owner.command("copy " + ZidiInjectionTarget::encoded(copiedBefore()), "copied"));
        else if (copiedIn.startsWith(QLatin1String("slow Qt")))
            QVERIFY(owner.command("copy-slowly 6000 " + text.toBase64(), "copied"));
        else
            QVERIFY(owner.command(pictureSide ? QByteArray("copy-image " + ZidiInjectionTarget::encoded(file))
                                              : QByteArray("copy " + text.toBase64()),
                                  "copied", 60000));
        // The user's selection, and the newer copy of a slow read's row, held by xclip.
        const QString selectedFile = desk.fixtures.filePath(QStringLiteral("selected.txt"));
        zidiWriteFile(selectedFile, selected);
        const QByteArray newer = ZidiClipboardFixtures::twoLines();
        const QString newerFile = desk.fixtures.filePath(QStringLiteral("newer.txt"));
        zidiWriteFile(newerFile, newer);
        QProcess selection;
        QProcess newerCopy;
        auto stopXclips = qScopeGuard([&] {
            for (QProcess *xclip : {&selection, &newerCopy}) {
                xclip->kill();
                xclip->waitForFinished();
            }
        });
        if (!selected.isEmpty())
            QVERIFY(ZidiClipboardFixtures::holdWithXclip(selection, QStringLiteral("primary"),
                                                         QStringLiteral("UTF8_STRING"), selectedFile));
        QVERIFY(startAccessibleApp());
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        // Where the user moves on: a terminal.
        QVERIFY(QDir(desk.fixtures.path()).mkpath(QStringLiteral("elsewhere")));
        UsersWindow elsewhere(QStringLiteral("xterm"), desk.fixtures.filePath(QStringLiteral("elsewhere")));
        if (movesOn)
            QVERIFY(elsewhere.start());
        QVERIFY(desk.users.start());
        pressShortcut(desk.user, 300);
        QVERIFY(speakWhenListening(desk.speech));

        const auto ownerPid = pid_t(owner.pid());
        auto goOn = qScopeGuard([ownerPid] { ::kill(ownerPid, SIGCONT); });
        if (copiedIn == QLatin1String("stopped"))
            QCOMPARE(::kill(ownerPid, SIGSTOP), 0);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        if (copiedIn.startsWith(QLatin1String("slow Qt"))) {
            // The user copies, or moves to another terminal, while the old
            // clipboard's owner works on its answer.
            QVERIFY(owner.waitForLine("asked text/plain", DictationTest::recognitionWaitMs));
            if (movesOn) {
                xdotool({QStringLiteral("windowactivate"), elsewhere.window()});
                QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), elsewhere.pid(), answerWaitMs);
            } else {
                QVERIFY(ZidiClipboardFixtures::holdWithXclip(newerCopy, QStringLiteral("clipboard"),
                                                             QStringLiteral("UTF8_STRING"), newerFile));
            }
        }
        // Links are answered until the dictation is typed: a link that
        // changes nothing here (no meeting records), answered only by an
        // app whose main thread serves its calls.
        const auto completed = [this] { return logText(*m_environment).contains(QStringLiteral("Dictation completed")); };
        // The paste waits for the old clipboard as long as its owner goes on
        // giving it: a 40 MB picture takes minutes to encode and send on a
        // busy machine.
        const int finishWaitMs = DictationTest::recognitionWaitMs * (pictureSide > 1300 ? 4 : 1);
        QElapsedTimer finishing;
        finishing.start();
        while (!completed() && finishing.elapsed() < finishWaitMs)
            QVERIFY2(launchSecond({QStringLiteral("vozozodod://meeting/stop")}), qPrintable(logTail(*m_environment)));
        QVERIFY2(completed(), qPrintable(logTail(*m_environment)));

        VoiceStorageService storage;
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, answerWaitMs);
        const QString dictated = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(dictated, DictationTest::phrase) >= 1, qPrintable(dictated));
        if (movesOn) {
            // Nothing typed, and the message says why and where the text
            // is: on the clipboard. The selection is as it was.
            QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(), answerWaitMs);
            QCOMPARE(desk.users.text(), QString());
            QCOMPARE(elsewhere.text(), QString());
            const QString said = QStringLiteral("You moved to another window — copied to clipboard.");
            QVERIFY2(logText(*m_environment).contains(said), qPrintable(logTail(*m_environment)));
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")), selected);
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), dictated.toUtf8());
            return;
        }
        QVERIFY2(QTest::qWaitFor([&] { return desk.users.text() == dictated; }, answerWaitMs),
                 qPrintable(desk.users.text() + QLatin1Char('\n') + logTail(*m_environment)));
        QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(), answerWaitMs);
        QCOMPARE(desk.users.text(), dictated);

        const QString lost = QStringLiteral("The previous clipboard could not be kept");
        if (copiedIn == QLatin1String("stopped")) {
            // What it held can't come back: the dictated text is what the
            // clipboard holds, and the user was told.
            QVERIFY2(logText(*m_environment).contains(lost), qPrintable(logTail(*m_environment)));
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), dictated.toUtf8());
            return;
        }
        if (pictureSide > 1300 && logText(*m_environment).contains(lost)) {
            // Too slow to give on this machine: the message says so.
            qInfo("the picture was still being prepared at the longest wait");
            QVERIFY2(logText(*m_environment).contains(QStringLiteral("too large or too slow")),
                     qPrintable(logTail(*m_environment)));
            QVERIFY2(!logText(*m_environment).contains(QStringLiteral("did not answer")), qPrintable(logTail(*m_environment)));
            return;
        }
        QVERIFY2(!logText(*m_environment).contains(lost), qPrintable(logTail(*m_environment)));
        if (pictureSide) {
            // Given back by the app's main thread, piece by piece: as slow as encoding it.
            const QImage after = QImage::fromData(
                ZidiClipboardFixtures::asOthersSeeIt("image/png", QStringLiteral("clipboard"), finishWaitMs));
            QCOMPARE(after.size(), image.size());
            QVERIFY(after.convertToFormat(QImage::Format_RGB32) == image);
        } else {
            const QByteArray expected = copiedIn == QLatin1String("slow Qt") ? newer : text;
            const QByteArray after = ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING");
            QVERIFY2(after == expected, qPrintable(QStringLiteral("%1 bytes back of %2: %3")
                                                       .arg(after.size())
                                                       .arg(expected.size())
                                                       .arg(QString::fromUtf8(after.left(120)))));
        }
        if (!selected.isEmpty())
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")), selected);
        if (thenACopy) {
            // Another program copies the dictated words half a second after
            // the text: the copy stays; the next dictation records.
            QTest::qWait(500);
            QVERIFY(desk.clipboardOwner.start());
            QVERIFY(desk.clipboardOwner.command("copy " + dictated.toUtf8().toBase64(), "copied"));
            xdotool({QStringLiteral("windowactivate"), desk.users.window()});
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), desk.users.pid(), answerWaitMs);
            pressShortcut(desk.user, 300);
            QVERIFY(speakWhenListening(desk.speech, 2));
            QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), dictated.toUtf8());
        }
        if (pictureSide == 1300) {
            // Asked for in forms it was not read in, the picture put back is
            // refused at once; links are answered meanwhile.
            for (const char *form : {"image/xpm", "image/bmp"}) {
                QProcess other;
                other.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                      QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                      QString::fromLatin1(form)});
                QVERIFY(other.waitForStarted());
                QVERIFY2(launchSecond({QStringLiteral("vozozodod://meeting/stop")}), form);
                QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, 120000));
                QVERIFY2(other.readAllStandardOutput().isEmpty(), form);
            }
        }
    }

    // Two dictations into a terminal running `cat`, the second started half
    // a second after the first's text is in, with rules that turn the
    // spoken words into Turkish letters, quotes, symbols the keyboard lacks
    // and a line break: each typed once, character for character, the line
    // break as a space. The app never takes either selection, from before
    // the first dictation to after the last (told by the display server);
    // what the user selected and copied stays byte for byte, also beside a
    // clipboard manager that keeps the selections in step; another
    // program's copy of the dictated words half a second after the text
    // stays. Also with the terminal at nice 19 beside a busy loop per
    // processor, which reads its keys late.
    void terminalDictationsLeaveBothSelections_data()
    {
        QTest::addColumn<int>("manager"); // a ZidiClipboardManager::Kind; -1: none
        QTest::addColumn<bool>("crowded");
        QTest::newRow("no clipboard manager") << -1 << false;
        QTest::newRow("no clipboard manager, the terminal at nice 19 on a busy machine") << -1 << true;
        QTest::newRow("xfce4-clipman, selections synced") << int(ZidiClipboardManager::Kind::xfce4Clipman) << false;
        QTest::newRow("CopyQ, selections synced") << int(ZidiClipboardManager::Kind::copyq) << false;
        QTest::newRow("Diodon, selections synced") << int(ZidiClipboardManager::Kind::diodon) << false;
    }

    void terminalDictationsLeaveBothSelections()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(int, manager);
        QFETCH(bool, crowded);
        const auto rule = [](const QString &spoken, const QString &written) {
            return DictionaryReplacement{QUuid::createUuid(), spoken, written, false};
        };
        // Whichever words the recogniser hears, each brings some of them.
        QVERIFY(VoiceStorageService().saveDictionary(
            {rule(QStringLiteral("please"), QStringLiteral("lütfen “şu” ığdır")),
             rule(QStringLiteral("send"), QStringLiteral("gönder 'İzmir' € —")),
             rule(QStringLiteral("quarterly"), QStringLiteral("çeyrek \"öğün\" 🙂")),
             rule(QStringLiteral("report"), QStringLiteral("rapor\nsatır ✓")),
             rule(QStringLiteral("today"), QStringLiteral("bugün\nŞĞÜ"))}));
        std::unique_ptr<ZidiClipboardManager> keeper;
        ZidiUsersSelections user;
        if (manager >= 0) {
            keeper = std::make_unique<ZidiClipboardManager>(ZidiClipboardManager::Kind(manager));
            QVERIFY2(keeper->start(), "the clipboard managers and trayer are part of the test packages");
            const char *notHeld = user.holdBeside(*keeper);
            QVERIFY2(!notHeld, notHeld);
        } else {
            QVERIFY2(user.hold(QStringLiteral("clipboard")) && user.hold(QStringLiteral("primary")),
                     "xclip is part of the test packages");
        }
        ZidiSelectionOwners owners;
        QVERIFY(owners.isWatching());
        // The program whose copy of the dictated words follows the text.
        ZidiInjectionTarget copying;
        QVERIFY(copying.start());
        UsersDesk desk(QStringLiteral("xterm"));
        desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
        QVERIFY(!desk.speech.isEmpty());
        QVERIFY(startAccessibleApp());
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);
        const quint32 appWindow = studioWindowId().toUInt();
        QVERIFY(appWindow);
        QVERIFY(desk.users.start());
        ZidiCrowdedMachine machine;
        if (crowded)
            QVERIFY(machine.crowd(desk.users.pid()));

        VoiceStorageService storage;
        QString typed;
        for (int dictation = 1; dictation <= 2; ++dictation) {
            const QString which = QStringLiteral("dictation %1: ").arg(dictation);
            pressShortcut(desk.user, 300);
            QVERIFY2(speakWhenListening(desk.speech, dictation), qPrintable(which + logTail(*m_environment)));
            pressShortcut(desk.user, 300);
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictation, DictationTest::recognitionWaitMs);
            const QString text = storage.loadHistory().constFirst().finalText;
            // The rules turned the heard words into what the keyboard lacks.
            QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xff; }),
                     qPrintable(text));
            typed += QString(text).replace(u'\n', u' ');
            QTRY_VERIFY2_WITH_TIMEOUT(desk.users.text() == typed,
                                      qPrintable(which + desk.users.text() + QStringLiteral(" | ") + typed),
                                      DictationTest::recognitionWaitMs);
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")),
                     user.held(QStringLiteral("primary")));
            QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), user.held(QStringLiteral("clipboard")));
            // The next dictation half a second after the text: the app is
            // ready for it.
            QTest::qWait(500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(2), answerWaitMs);
        QCOMPARE(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 2);
        const QByteArray words = storage.loadHistory().constFirst().finalText.toUtf8();
        QVERIFY(copying.command("copy " + words.toBase64(), "copied"));
        // Nothing is to undo it: the time a busy desktop would need to.
        QTest::qWait(5000);
        QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), words);
        QCOMPARE(desk.users.text(), typed);
        QVERIFY2(!owners.ownedByTheProgramOf(appWindow), "the app took a selection");
        if (keeper)
            QVERIFY2(user.stillFollowedBy(*keeper), "the clipboard manager stopped copying one selection into the other");
    }

private:
    // The finish said the window dictated into was closed, the text is on
    // the clipboard, no paste's keys went out (`keys` watched them), and
    // the dictation is kept naming no application: it went into none.
    void verifyClosedWindowGotNothing(ZidiInjectionTarget &clipboardOwner, ZidiX11TestClient &keys)
    {
        QVERIFY2(logText(*m_environment)
                     .contains(QStringLiteral("Dictation left on the clipboard: The window you dictated into was closed")),
                 qPrintable(logTail(*m_environment)));
        VoiceStorageService storage;
        QCOMPARE(storage.loadHistory().size(), 1);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QVERIFY(clipboardOwner.pollUntil("read-clipboard", "clipboard " + ZidiInjectionTarget::encoded(text) + " 0x0 none"));
        keys.sync();
        QVERIFY2(!keys.waitForKeyPress(XK_Control_L, 500), "a paste's keys went out");
        QCOMPARE(storage.loadHistory().constFirst().targetAppName, std::nullopt);
    }

    static constexpr double noiseGated = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char *name;
        ZidiSpeechFixtures::Noise kind;
        // The noise's level; with speech, how far below the speech's, or
        // noiseGated: the words in digital silence, as a microphone behind a
        // noise gate gives them.
        double noiseDb;
        bool speech = false;
        // Wherever the stock decoder reads the words right in the app's own
        // recording of the dictation: any words typed and kept, the words
        // among them, or just as it reads that recording (half the words of
        // a sentence at least).
        enum Typed { anyWords, theWords, asStockReadsThem } typed = anyWords;
        // Said by espeak-ng in `voice`, or by Festival's voice where no voice
        // is named; "Yes." by Festival's voice where nothing is.
        const char *said = nullptr;
        const char *voice = nullptr;
        QStringList options = {};
    };

    // Each row's sound heard by a dictation of its own, one launch for all,
    // each started and stopped with the shortcut once the previous one is
    // over: speech typed and kept, anything else neither.
    void dictateEach(const std::vector<Row> &rows)
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        using ZidiSpeechFixtures::Noise;
        UsersDesk desk(QStringLiteral("GTK entry"));
        // Only the shortcut ends these dictations.
        QVERIFY(readyToDictate(desk, 120.0));
        const auto noise = [folder = desk.fixtures.path()](Noise kind, double dbfs, double seconds) {
            return ZidiSpeechFixtures::noiseAtLevel(kind, folder, dbfs, seconds);
        };
        VoiceStorageService storage;
        int dictations = 0, typed = 0;
        for (const Row &row : rows) {
            QString what = QString::fromUtf8(row.name);
            const QString words = QString::fromLatin1(row.said ? row.said : "Yes.");
            std::optional<ZidiSpeechFixtures::Wav> spoken;
            if (row.speech) {
                const QString path = desk.fixtures.filePath(QStringLiteral("said-%1.wav").arg(qHash(
                    words + QLatin1String(row.voice ? row.voice : "festival") + row.options.join(u' '))));
                if (!QFile::exists(path)) {
                    QVERIFY(row.voice ? ZidiSpeechFixtures::makeSpeech(words, path, QString::fromLatin1(row.voice),
                                                                        row.options)
                                      : ZidiSpeechFixtures::makeNaturalSpeech(words, path));
                }
                spoken = ZidiSpeechFixtures::readWav(path);
                QVERIFY(spoken);
            }
            // Near silence, as a quiet microphone gives, under the sound,
            // which plays from a second before the words to after them.
            const double seconds = spoken ? std::max(4.0, double(spoken->samples.size()) / 16000.0 + 2.0) : 4.0;
            std::vector<float> heard = row.noiseDb == noiseGated ? std::vector<float>(std::size_t((3.0 + seconds) * 16000), 0.0f)
                                                                 : noise(Noise::white, -80.0, 3.0 + seconds);
            if (row.speech && row.noiseDb == noiseGated) {
                ZidiSpeechFixtures::addAt(heard, spoken->samples, 2.0);
            } else if (row.speech) {
                const double speechDb = ZidiSpeechFixtures::levelDb(spoken->samples);
                ZidiSpeechFixtures::addAt(heard, noise(row.kind, speechDb - row.noiseDb, seconds), 1.0,
                                          {{seconds + 0.2, seconds + 0.4}});
                ZidiSpeechFixtures::addAt(heard, spoken->samples, 2.0);
            } else {
                ZidiSpeechFixtures::addAt(heard, noise(row.kind, row.noiseDb, seconds), 1.0, {{2.2, 2.45}, {3.6, 3.75}});
            }
            const QString sound = desk.fixtures.filePath(QStringLiteral("heard-%1.wav").arg(++dictations));
            QVERIFY2(ZidiSpeechFixtures::writeWav(sound, heard), row.name);
            pressShortcut(desk.user, 300);
            QVERIFY2(speakWhenListening(sound, dictations), row.name);
            // The app's own recording, held open while it listens (the app
            // removes it once the dictation is recognised): the file played,
            // sample for sample, after as many zeros as the launch's latency
            // puts before it. The stock decoder reads that, not the file
            // played nor a recording of our own from the same source
            // (parec): each starts at another place within its 10 ms frames,
            // and at some places it reads a whisper otherwise (whispered
            // "no" as "nah", "in" or "i got").
            QFile recording(liveRecording());
            if (row.speech)
                QVERIFY2(recording.open(QIODevice::ReadOnly), qPrintable(what + recording.fileName()));
            pressShortcut(desk.user, 300);
            const auto ended = [&] {
                const QString log = logText(*m_environment);
                return log.count(QStringLiteral("Dictation completed"))
                    + log.count(QStringLiteral("Dictation finished with no speech recognised")) >= dictations;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(ended(), qPrintable(what + logTail(*m_environment)),
                                      DictationTest::recognitionWaitMs);
            // Whether the stock decoder reads the words right in what the app
            // heard: a word or two all of them, a sentence half at least.
            bool stockRight = true;
            QString stock;
            if (row.speech) {
                const QString appHeard = desk.fixtures.filePath(QStringLiteral("app-heard-%1.wav").arg(dictations));
                zidiWriteFile(appHeard, recording.readAll());
                const std::optional<QString> read = ZidiSpeechFixtures::stockReading(appHeard);
                QVERIFY(read);
                stock = *read;
                const bool sentence = SpeechTest::words(words).size() > 3;
                stockRight = sentence ? SpeechTest::sharedWordRatio(words, stock) >= 0.5
                                      : SpeechTest::words(stock) == SpeechTest::words(words);
                what += QStringLiteral(" (the stock decoder: \"%1\")").arg(stock);
            }
            if (row.speech && !stockRight) {
                // Typed or not: what the stock decoder misreads is no measure.
                qInfo() << what << "typed:" << desk.users.text();
                QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), answerWaitMs);
                typed = int(storage.loadHistory().size());
                QVERIFY(desk.users.clear());
                continue;
            }
            if (row.speech) {
                ++typed;
                QVERIFY2(QTest::qWaitFor([&] { return storage.loadHistory().size() == typed; }, answerWaitMs),
                         qPrintable(what + QStringLiteral(" typed nothing\n") + logTail(*m_environment, 30)));
                const QString text = storage.loadHistory().constFirst().finalText;
                const bool sentence = SpeechTest::words(words).size() > 3;
                const double shared = SpeechTest::sharedWordRatio(words, text);
                qInfo() << what << "typed:" << text;
                const bool right = row.typed == Row::anyWords ? !text.isEmpty()
                    : sentence                                 ? shared >= 0.5
                    : row.typed == Row::theWords               ? shared == 1.0
                                                               : text == PocketSphinxRecognizer::shapedSentence(stock, true);
                QVERIFY2(right, qPrintable(what + QStringLiteral(" / ") + text));
                QTRY_COMPARE_WITH_TIMEOUT(desk.users.text(), text, answerWaitMs);
                QTRY_VERIFY_WITH_TIMEOUT(finishIsOver(typed), answerWaitMs);
                QVERIFY(desk.users.clear());
            } else {
                QVERIFY2(logText(*m_environment).count(QStringLiteral("Dictation finished with no speech recognised"))
                             == dictations - typed,
                         qPrintable(what + QStringLiteral(" / ")
                                    + (storage.loadHistory().isEmpty() ? QString() : storage.loadHistory().constFirst().finalText)
                                    + logTail(*m_environment)));
                QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), answerWaitMs);
                QCOMPARE(storage.loadHistory().size(), typed);
                QVERIFY2(desk.users.text().isEmpty(), qPrintable(what + QStringLiteral(" / ") + desk.users.text()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppFinishing)
#include "tst_VozoZododAppFinishing.moc"
