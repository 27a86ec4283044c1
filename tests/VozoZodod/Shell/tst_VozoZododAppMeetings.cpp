// Quitting: the quit signals, and a quit while a meeting records.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/support/ZidiSpeechFixtures.h"

#include <QTest>

#include <csignal>

class tst_VozoZododAppMeetings : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    void quitSignalsEndTheLoopInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void quitSignalsEndTheLoopInOrder()
    {
        QFETCH(int, signalNumber);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        ::kill(static_cast<pid_t>(m_app->processId()), signalNumber);
        QVERIFY(m_app->waitForFinished(answerWaitMs));
        // A normal exit: the loop ended and the quit sequence ran, instead
        // of the signal ending the process where it stood.
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QVERIFY(logText(*m_environment).contains(QStringLiteral(" launched (")));
    }

    // A quit while a meeting records, by a session logout (SIGTERM) or the
    // Quit shortcut, in a pause or in the middle of a sentence: the app
    // ends, and the meeting is stored with its summary and a recording a
    // player can open, once, as the next launch finds it.
    void quitDuringAMeetingEndsTheAppAndKeepsTheMeeting_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::addColumn<bool>("midSentence");
        QTest::newRow("logout (SIGTERM) in a pause") << QStringLiteral("SIGTERM") << false;
        QTest::newRow("logout (SIGTERM) mid-sentence") << QStringLiteral("SIGTERM") << true;
        QTest::newRow("Quit menu shortcut in a pause") << QStringLiteral("ctrl+q") << false;
        QTest::newRow("Quit menu shortcut mid-sentence") << QStringLiteral("ctrl+q") << true;
    }

    void quitDuringAMeetingEndsTheAppAndKeepsTheMeeting()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, quit);
        QFETCH(bool, midSentence);
        QTemporaryDir fixtures;
        const QString speech = fixtures.filePath(QStringLiteral("speech.wav"));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("we ship the release on monday and then we review "
                                                              "the budget with the whole team before the end of "
                                                              "the week"),
                                               speech));
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        VoiceStorageService storage;
        storage.saveSettings(settings);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Quit%20check")}));
        QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), answerWaitMs);
        const QString wav = storage.loadMeetingInProgress()->audioFilePath.value_or(QString());
        const auto recorded = [&wav] { return AudioWavWriter::recordedSeconds(wav).value_or(0.0); };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 0.5, answerWaitMs);

        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), speech});
        QVERIFY(player.waitForStarted());
        if (midSentence) {
            // Two seconds of the speech are in the recording.
            const double before = recorded();
            QTRY_VERIFY_WITH_TIMEOUT(recorded() > before + 2.0, answerWaitMs);
            QVERIFY2(player.state() == QProcess::Running, "the sentence ended before the quit");
        } else {
            QVERIFY(player.waitForFinished(30000));
            // What was said is in the meeting: the quit comes in the pause after it.
            QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetingInProgress().value_or(MeetingSession()).segments.isEmpty(),
                                     30000);
        }

        if (quit == QLatin1String("SIGTERM")) {
            ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
            xdotool({QStringLiteral("key"), quit});
        }
        // A limit that only a hang reaches.
        QVERIFY2(m_app->waitForFinished(60000), "the app is still running");
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        player.kill();
        player.waitForFinished();

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        const QList<MeetingSession> meetings = storage.loadMeetings();
        QCOMPARE(meetings.size(), 1);
        const MeetingSession &meeting = meetings.constFirst();
        QCOMPARE(meeting.title, QStringLiteral("Quit check"));
        QVERIFY(meeting.summaryMarkdown.startsWith(QStringLiteral("## ")));
        if (!midSentence)
            QVERIFY(!meeting.segments.isEmpty());
        QCOMPARE(meeting.audioFilePath, std::optional(wav));
        QVERIFY2(isCompleteWav(wav), qPrintable(wav));
        QVERIFY(!storage.loadMeetingInProgress());
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppMeetings)
#include "tst_VozoZododAppMeetings.moc"
