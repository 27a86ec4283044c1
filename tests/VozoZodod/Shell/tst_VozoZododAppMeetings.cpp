// Quitting: the quit signals, and a quit while a meeting records; a
// meeting recorded while the machine is too busy for the app, and one
// through a stop of the app's process.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZodod/ViewModel/MeetingPhraseSupport.h"
#include "tests/support/ZidiCrowdedMachine.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiProcessorPlacement.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using ZidiProcessorPlacement::allowedProcessors;
using ZidiProcessorPlacement::pinThisThread;
using ZidiProcessorPlacement::placeThreads;
using MeetingTest::MeetingPhrase;

// The two voices of these meetings, Festival's (which the recogniser
// hears well even cold), each phrase followed by `meetingPause` of
// silence; made once for every row, in meetingFolder().
constexpr double meetingPause = 1.7;
QTemporaryDir &meetingFolder()
{
    static QTemporaryDir folder;
    return folder;
}
QString myPhrase()
{
    return MeetingTest::pausedSpeech(meetingFolder(), DictationTest::phrase, QStringLiteral("mine"), meetingPause, true);
}
QString farSidePhrase()
{
    return MeetingTest::pausedSpeech(meetingFolder(), MeetingTest::farSide, QStringLiteral("far-side"), meetingPause,
                                     true);
}

// When each phrase was played, for a failure message.
QString playedTimes(const QList<MeetingPhrase> &phrases)
{
    QString played;
    for (const MeetingPhrase &phrase : phrases)
        played += QStringLiteral("played at %1 (%2): %3\n")
                      .arg(phrase.playedAt, 0, 'f', 1)
                      .arg(rawValue(phrase.speaker), phrase.text);
    return played;
}

} // namespace

class tst_VozoZododAppMeetings : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    // The app's process stopped (SIGSTOP) mid-meeting for `stopSeconds`, as
    // a suspended session or a debugger stops it, while phrases are said
    // into the stop ("me@ms" into the microphone, "far side@ms" into the
    // system output), with a phrase on each side before and after. The
    // sound server goes on meanwhile and keeps what it can of the app's
    // streams. Once the meeting is stored, every phrase is in its
    // transcript on its side within 3 s of when it was said, and those said
    // during the stop are in its recording at their time.
    void meetingThroughAStoppedAppKeepsEveryPhrase_data()
    {
        QTest::addColumn<int>("stopSeconds");
        QTest::addColumn<QStringList>("saidWhileStopped");
        QTest::addColumn<bool>("stereoMicrophone"); // 48 kHz, as many headsets are
        QTest::addColumn<bool>("noisyMicrophone");  // a room's pink noise all along
        QTest::newRow("stopped 15 s while the far side speaks, a noisy microphone")
            << 15 << QStringList{QStringLiteral("far side@4000")} << false << true;
        QTest::newRow("stopped 45 s, a 48 kHz stereo microphone")
            << 45 << QStringList{QStringLiteral("far side@5000"), QStringLiteral("me@30000")} << true << false;
    }

    void meetingThroughAStoppedAppKeepsEveryPhrase()
    {
        using namespace MeetingTest;
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(int, stopSeconds);
        QFETCH(QStringList, saidWhileStopped);
        QFETCH(bool, stereoMicrophone);
        QFETCH(bool, noisyMicrophone);
        const QString mine = myPhrase();
        const QString theirs = farSidePhrase();
        QVERIFY(!mine.isEmpty() && !theirs.isEmpty());

        // The microphone: the test desktop's, or a headset's made the
        // default source for this row.
        QString microphone = QStringLiteral("micfeed");
        QStringList modules;
        const auto desktopMicrophoneAgain = qScopeGuard([&modules] {
            for (const QString &module : std::as_const(modules))
                run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
            run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("virtmic")});
        });
        if (stereoMicrophone) {
            microphone = QStringLiteral("headset");
            modules << run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                     QStringLiteral("sink_name=headset"), QStringLiteral("rate=48000"),
                                                     QStringLiteral("channels=2")});
            modules << run(QStringLiteral("pactl"),
                           {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                            QStringLiteral("master=headset.monitor"), QStringLiteral("source_name=headsetmic")});
            QVERIFY2(!modules.contains(QString()), "the headset could not be made");
            run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("headsetmic")});
            QCOMPARE(run(QStringLiteral("pactl"), {QStringLiteral("get-default-source")}), QStringLiteral("headsetmic"));
        }
        const auto phrase = [&](const QString &who) {
            return who == QLatin1String("me")
                ? MeetingPhrase{microphone, MeetingSpeaker::me, DictationTest::phrase, mine}
                : MeetingPhrase{QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs};
        };
        QList<MeetingPhrase> before{phrase(QStringLiteral("me")), phrase(QStringLiteral("far side"))};
        QList<MeetingPhrase> during;
        for (const QString &said : std::as_const(saidWhileStopped))
            during << phrase(said.section(QLatin1Char('@'), 0, 0));
        QList<MeetingPhrase> after{phrase(QStringLiteral("far side")), phrase(QStringLiteral("me"))};

        // The room's noise, far below speech but never digital silence,
        // longer than any meeting here.
        QProcess room;
        if (noisyMicrophone) {
            const QString noise = meetingFolder().filePath(QStringLiteral("room.wav"));
            if (!QFileInfo::exists(noise)) {
                QVERIFY(ZidiSpeechFixtures::makePinkNoise(noise, 300.0));
                const std::optional<ZidiSpeechFixtures::Wav> pink = ZidiSpeechFixtures::readWav(noise);
                QVERIFY(pink);
                QVERIFY(ZidiSpeechFixtures::writeWav(noise, ZidiSpeechFixtures::atLevel(pink->samples, -50.0)));
            }
            room.start(QStringLiteral("paplay"), {QStringLiteral("-d"), microphone, noise});
            QVERIFY(room.waitForStarted());
        }
        const auto quietRoom = qScopeGuard([&room] {
            room.kill();
            room.waitForFinished();
        });

        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = true;
        VoiceStorageService storage;
        storage.saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);
        const auto app = static_cast<pid_t>(m_app->processId());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Stopped")}));
        QElapsedTimer wall;
        wall.start();
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), qPrintable(logTail(*m_environment)),
                                  launchWaitMs);
        RecordingClock clock(wall, storage.loadMeetingInProgress()->audioFilePath.value_or(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(clock.note() > 0.5, launchWaitMs);

        // Said to its end, the recording's length noted meanwhile.
        const auto say = [&wall](MeetingPhrase &said, const std::function<void()> &meanwhile) {
            const qint64 started = wall.elapsed();
            QProcess player;
            player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), said.sink, said.file});
            if (!player.waitForStarted())
                return false;
            // A limit only a player that hangs reaches.
            const QDeadlineTimer limit(60000);
            while (!player.waitForFinished(100) && !limit.hasExpired())
                meanwhile();
            said.playedAt = beganAt(wall, started, lastsMs(said));
            return player.state() == QProcess::NotRunning && player.exitStatus() == QProcess::NormalExit
                && player.exitCode() == 0;
        };
        const auto noting = [&clock] { clock.note(); };
        for (MeetingPhrase &said : before)
            QVERIFY(say(said, noting));
        // All of it recorded: the stop cuts no phrase short.
        const double saidBefore = double(wall.elapsed()) / 1000.0;
        QTRY_VERIFY2_WITH_TIMEOUT(clock.holdsUntil(saidBefore), qPrintable(clock.told()), answerWaitMs);

        QElapsedTimer stopped;
        stopped.start();
        QCOMPARE(::kill(app, SIGSTOP), 0);
        auto goOn = qScopeGuard([app] { ::kill(app, SIGCONT); });
        for (qsizetype i = 0; i < during.size(); ++i) {
            const qint64 at = saidWhileStopped.at(i).section(QLatin1Char('@'), 1).toLongLong();
            QTest::qWait(int(std::max<qint64>(at - stopped.elapsed(), 0)));
            QVERIFY(say(during[i], [] {}));
        }
        QVERIFY2(stopped.elapsed() <= stopSeconds * 1000, "the phrases of the stop outlasted it");
        QTest::qWait(int(std::max<qint64>(stopSeconds * 1000 - stopped.elapsed(), 0)));
        goOn.dismiss();
        QCOMPARE(::kill(app, SIGCONT), 0);

        for (MeetingPhrase &said : after)
            QVERIFY(say(said, noting));
        const double saidUntil = double(wall.elapsed()) / 1000.0;
        QTRY_VERIFY2_WITH_TIMEOUT(clock.holdsUntil(saidUntil), qPrintable(clock.told()), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetings().size() == 1, qPrintable(logTail(*m_environment)),
                                  launchWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(!storage.loadMeetings().constFirst().isTranscribing(),
                                  qPrintable(logTail(*m_environment)), finishWaitMs);

        const MeetingSession meeting = storage.loadMeetings().constFirst();
        const std::optional<ZidiSpeechFixtures::Wav> wav =
            ZidiSpeechFixtures::readWav(meeting.audioFilePath.value_or(QString()));
        QVERIFY(wav);
        QString heard = QStringLiteral("%1 s recorded\n").arg(double(wav->samples.size()) / 16000.0, 0, 'f', 1)
            + listed(meeting.segments);
        QList<MeetingPhrase> phrases = before + during + after;
        for (MeetingPhrase &said : phrases)
            said.playedAt = clock.recordingTime(said.playedAt);
        heard += playedTimes(phrases);
        for (const MeetingPhrase &said : std::as_const(phrases))
            QVERIFY2(transcribedAtItsTime(meeting.segments, said, meetingPause), qPrintable(heard));
        const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples, 1.0);
        for (const MeetingPhrase &said : phrases.mid(before.size(), during.size()))
            QVERIFY2(recordedAtItsTime(stretches, said),
                     qPrintable(QStringLiteral("not whole at %1 s in the recording; ").arg(said.playedAt, 0, 'f', 1) + heard));
    }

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
    // ends, and the meeting is stored once, with a recording a player can
    // open, and its summary once the next launch has heard what the
    // recogniser had not finished.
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
        // Stored as still being transcribed where the recogniser had not
        // finished at the quit: this launch hears the rest of the recording,
        // then summarises it and lets its in-progress record go.
        QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetings().size() == 1
                                     && !storage.loadMeetings().constFirst().isTranscribing()
                                     && !storage.loadMeetings().constFirst().summaryMarkdown.isEmpty()
                                     && !storage.loadMeetingInProgress(),
                                 answerWaitMs);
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

    // A quit during "Finishing the recording…": the app's readers of the
    // sound server held (as a starved app's are) while the last two of four
    // phrases are said, then a logout's SIGTERM after the meeting's stop
    // link, or Ctrl+Q in the Studio while the meeting still records (the
    // quit stops it). The quit waits for what the server held, the app ends
    // once the readers are let go, and the next launch finds the meeting
    // whole: each phrase in its recording and its transcript at its time.
    void quitWhileFinishingKeepsWhatTheServerHeld_data()
    {
        // How the user quits: a logout's SIGTERM once the meeting's stop
        // link was sent, or Ctrl+Q in the Studio while it still records.
        QTest::addColumn<bool>("byTheMenu");
        QTest::newRow("stopped, then SIGTERM") << false;
        QTest::newRow("recording, Ctrl+Q in the Studio") << true;
    }

    void quitWhileFinishingKeepsWhatTheServerHeld()
    {
        using namespace MeetingTest;
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, byTheMenu);
        const QString mine = myPhrase();
        const QString theirs = farSidePhrase();
        QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
        QList<MeetingPhrase> phrases;
        for (int turn = 0; turn < 2; ++turn)
            phrases << MeetingPhrase{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine}
                    << MeetingPhrase{QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs};
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = true;
        VoiceStorageService storage;
        storage.saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Logout")}));
        QElapsedTimer wall;
        wall.start();
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), qPrintable(logTail(*m_environment)),
                                  2 * launchWaitMs);
        RecordingClock recording(wall, storage.loadMeetingInProgress()->audioFilePath.value_or(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(recording.note() > 0.5, launchWaitMs);
        const qint64 app = m_app->processId();
        QList<pid_t> readers;
        QTRY_COMPARE_WITH_TIMEOUT((readers = ZidiHeldThread::threadsNamed(app, QStringLiteral("threaded-ml"))).size(), 2,
                                  launchWaitMs);
        // Let go by their holders after a while whatever happens.
        constexpr int heldSeconds = 120;
        std::vector<std::unique_ptr<ZidiHeldThread>> held;
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            if (i == 2) {
                for (const pid_t reader : std::as_const(readers)) {
                    held.push_back(std::make_unique<ZidiHeldThread>());
                    QVERIFY(held.back()->hold(app, reader, heldSeconds));
                }
            }
            MeetingPhrase &phrase = phrases[i];
            const qint64 started = wall.elapsed();
            QProcess player;
            player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), phrase.sink, phrase.file});
            QVERIFY(player.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT((recording.note(), player.state() == QProcess::NotRunning), 60000);
            QCOMPARE(player.exitCode(), 0);
            phrase.playedAt = beganAt(wall, started, lastsMs(phrase));
        }
        for (MeetingPhrase &phrase : phrases)
            phrase.playedAt = recording.recordingTime(phrase.playedAt);
        if (byTheMenu) {
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), app, answerWaitMs);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
            ::kill(static_cast<pid_t>(app), SIGTERM);
        }
        // Waiting for the held readers, and so for the server's audio.
        QTest::qWait(3000);
        QVERIFY2(m_app->state() == QProcess::Running, qPrintable(logTail(*m_environment)));
        for (const auto &thread : held)
            QVERIFY(thread->release());
        QVERIFY2(m_app->waitForFinished(int(AudioCaptureService::longestDrainMs)), "the app is still running");
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetings().size() == 1 && !storage.loadMeetings().constFirst().isTranscribing(),
                                  qPrintable(logTail(*m_environment)), 240000);
        const MeetingSession meeting = storage.loadMeetings().constFirst();
        QVERIFY(meeting.audioFilePath && QFileInfo::exists(*meeting.audioFilePath));
        const std::optional<ZidiSpeechFixtures::Wav> wav = ZidiSpeechFixtures::readWav(*meeting.audioFilePath);
        QVERIFY(wav);
        const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples, 1.0);
        const QString heard = listed(meeting.segments) + playedTimes(phrases);
        for (const MeetingPhrase &phrase : std::as_const(phrases)) {
            QVERIFY2(recordedAtItsTime(stretches, phrase), qPrintable(heard));
            QVERIFY2(transcribedAtItsTime(meeting.segments, phrase, meetingPause), qPrintable(heard));
        }
    }

    // A two-sided meeting while the user's build keeps the processor busy:
    // the app at nice 19, pinned to one processor (the first or the last;
    // CI has two) with busy loops of normal priority pinned there from
    // before the meeting starts until after it is stopped by its link.
    // Three phrases a side, alternating, and the stop 2 s after the last,
    // as a user presses it, with the app still starved: the sound server
    // then holds much of the meeting that the app had no turn to read. The
    // recording is as long as the meeting, and once the build is over the
    // stored meeting becomes whole: every phrase at its time, on its side.
    void meetingOnABusyProcessorIsStoredWhole_data()
    {
        QTest::addColumn<bool>("lastProcessor");
        QTest::addColumn<bool>("farSideFirst");
        QTest::addColumn<int>("busyLoops");
        QTest::newRow("the last processor, one busy loop, I speak first") << true << false << 1;
        QTest::newRow("the last processor, three busy loops, the far side first") << true << true << 3;
        QTest::newRow("the first processor, one busy loop, I speak first") << false << false << 1;
    }

    void meetingOnABusyProcessorIsStoredWhole()
    {
        using namespace MeetingTest;
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, lastProcessor);
        QFETCH(bool, farSideFirst);
        QFETCH(int, busyLoops);
        const QString mine = myPhrase();
        const QString theirs = farSidePhrase();
        QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
        QList<MeetingPhrase> phrases;
        for (int turn = 0; turn < 6; ++turn) {
            if ((turn % 2 == 1) == farSideFirst)
                phrases << MeetingPhrase{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine};
            else
                phrases << MeetingPhrase{QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs};
        }
        const std::vector<int> processors = allowedProcessors();
        QVERIFY(!processors.empty());
        const std::vector<int> pinnedTo{lastProcessor ? processors.back() : processors.front()};

        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = true;
        VoiceStorageService storage;
        storage.saveSettings(settings);
        m_app = std::make_unique<QProcess>();
        m_app->setChildProcessModifier([&pinnedTo] {
            if (!pinThisThread(pinnedTo))
                ::_exit(127);
        });
        QVERIFY(startCopy(*m_app, QProcessEnvironment::systemEnvironment()));
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);

        // The build: busy loops pinned beside the app, from before the
        // meeting is asked for.
        ZidiCrowdedMachine build;
        QVERIFY(build.crowdProcessor(pinnedTo.front(), busyLoops));
        // The app starts the meeting and stores it at normal priority: a
        // second launch waits 5 s for its answer, and the start and the
        // stop are not what this is about. It records at nice 19.
        const qint64 app = m_app->processId();
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Busy%20build")}));
        QElapsedTimer wall;
        wall.start();
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), qPrintable(logTail(*m_environment)),
                                  2 * launchWaitMs);
        RecordingClock recording(wall, storage.loadMeetingInProgress()->audioFilePath.value_or(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(recording.note() > 0.5, launchWaitMs);
        QVERIFY2(placeThreads(app, 19, pinnedTo), "the app's threads could not be put at nice 19");

        for (MeetingPhrase &phrase : phrases) {
            const qint64 started = wall.elapsed();
            QProcess player;
            player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), phrase.sink, phrase.file});
            QVERIFY(player.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT((recording.note(), player.state() == QProcess::NotRunning), 60000);
            QCOMPARE(player.exitCode(), 0);
            phrase.playedAt = beganAt(wall, started, lastsMs(phrase));
        }
        const QString endedLoop = build.endedLoop();
        QVERIFY2(endedLoop.isEmpty(), qPrintable("a busy loop beside the app ended during the meeting (" + endedLoop + ')'));
        for (MeetingPhrase &phrase : phrases)
            phrase.playedAt = recording.recordingTime(phrase.playedAt);
        // The stop, as a user presses it after the last words, while the
        // app is still starved.
        QTest::qWait(2000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        // Stored once the recording has what the server held of it.
        QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetings().size() == 1, qPrintable(logTail(*m_environment)),
                                  AudioCaptureService::longestDrainMs + launchWaitMs);
        // The build is over. Whatever else keeps this machine's processors
        // busy meanwhile, the app hears the rest at the priority it would
        // have had, on any of them: the meeting was recorded starved.
        build.end();
        QVERIFY2(placeThreads(app, 0, processors), "the app's threads could not be let onto every processor");
        QTRY_VERIFY2_WITH_TIMEOUT(!storage.loadMeetings().constFirst().isTranscribing(),
                                  qPrintable(logTail(*m_environment)), 240000);

        const MeetingSession meeting = storage.loadMeetings().constFirst();
        const double recorded = AudioWavWriter::recordedSeconds(meeting.audioFilePath.value_or(QString())).value_or(0.0);
        qInfo("%.2f s recorded of a %.2f s meeting", recorded, meeting.durationSeconds());
        QVERIFY2(std::abs(recorded - meeting.durationSeconds()) <= 1.0,
                 qPrintable(QStringLiteral("%1 s recorded of a %2 s meeting\n").arg(recorded).arg(meeting.durationSeconds())
                            + logTail(*m_environment)));
        const QString heard = listed(meeting.segments) + playedTimes(phrases);
        for (const MeetingPhrase &phrase : std::as_const(phrases))
            QVERIFY2(transcribedAtItsTime(meeting.segments, phrase, meetingPause), qPrintable(heard));
    }

    // The app on few processors, as on a machine with one or two (Qt's
    // own pool, which its painting uses, then has as many threads), and
    // meetings whose live recogniser fell behind (its thread held from the
    // start): each is heard from its recording after its stop. Those
    // hearings are held still too, as decodes that have the processors are
    // to the rest of the app: from the stops until "Transcribing…" ends,
    // links are answered and a dictation is typed into the focused field.
    void transcribingLeavesTheAppAnswering_data()
    {
        QTest::addColumn<int>("processorCount");
        QTest::addColumn<int>("meetingCount"); // stopped one after the other, heard at once
        QTest::newRow("one processor, a meeting") << 1 << 1;
        QTest::newRow("two processors, two meetings") << 2 << 2;
    }

    void transcribingLeavesTheAppAnswering()
    {
        using namespace MeetingTest;
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(int, processorCount);
        QFETCH(int, meetingCount);
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        const QString mine = myPhrase();
        QVERIFY(!speech.isEmpty() && !mine.isEmpty());
        const std::vector<int> processors = allowedProcessors();
        if (int(processors.size()) < processorCount)
            QSKIP("this test may not use that many processors");
        // The app inherits this thread's processors as it starts.
        QVERIFY(pinThisThread(std::vector<int>(processors.end() - processorCount, processors.end())));
        ZidiInjectionTarget target;
        const bool started = startAppUnderTarget(target) != 0;
        QVERIFY(pinThisThread(processors));
        QVERIFY(started);
        const qint64 app = m_app->processId();
        const auto answered = [] { return launchSecond({QStringLiteral("vozozodod://meeting/stop")}); };
        VoiceStorageService storage;
        // How many of the stored meetings are "Transcribing…".
        const auto transcribing = [&storage] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            return int(std::count_if(meetings.cbegin(), meetings.cend(),
                                     [](const MeetingSession &meeting) { return meeting.isTranscribing(); }));
        };
        // The app's thread that has the most processor time over a second,
        // the GUI thread aside.
        const auto busiestThread = [app]() -> std::optional<pid_t> {
            std::optional<pid_t> busiest;
            qint64 most = 0;
            std::map<pid_t, qint64> before;
            const QDir tasks(QStringLiteral("/proc/%1/task").arg(app));
            for (const QString &entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                before[pid_t(entry.toInt())] = ZidiHeldThread::processorTime(app, pid_t(entry.toInt()));
            QTest::qWait(1000);
            for (const auto &[thread, time] : before) {
                const qint64 used = ZidiHeldThread::processorTime(app, thread) - time;
                if (thread != pid_t(app) && time >= 0 && used > most) {
                    most = used;
                    busiest = thread;
                }
            }
            return busiest;
        };

        // Each meeting's live recogniser and then its hearing, held.
        QList<pid_t> heldRecognisers;
        std::array<ZidiHeldThread, 2> recognisers;
        std::array<ZidiHeldThread, 2> hearings;
        QVERIFY(meetingCount <= int(hearings.size()));
        for (int meeting = 0; meeting < meetingCount; ++meeting) {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Few%20processors")}));
            QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), qPrintable(logTail(*m_environment)),
                                      2 * launchWaitMs);
            // This meeting's recogniser: the one not held yet.
            QList<pid_t> recognising;
            QTRY_COMPARE_WITH_TIMEOUT(
                (recognising = ZidiHeldThread::threadsNamed(app, LiveAppleSpeechSession::workerThreadName)).size(),
                meeting + 1, answerWaitMs);
            for (const pid_t held : std::as_const(heldRecognisers))
                recognising.removeAll(held);
            QCOMPARE(recognising.size(), 1);
            QVERIFY(recognisers[meeting].hold(app, recognising.constFirst()));
            heldRecognisers.append(recognising.constFirst());
            for (int turn = 0; turn < 4; ++turn)
                QVERIFY(playIntoTheMicrophone(mine));
            QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
            QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetings().size() == meeting + 1, qPrintable(logTail(*m_environment)),
                                      AudioCaptureService::longestDrainMs);
            QCOMPARE(transcribing(), meeting + 1);

            // Its hearing, while every earlier one is held.
            const std::optional<pid_t> hearing = busiestThread();
            QVERIFY2(transcribing() == meeting + 1 && hearing, "the meeting was heard before its hearing could be held");
            // A worker of a pool, as the hearing runs on.
            const QString name = QString::fromUtf8(
                zidiReadFile(QStringLiteral("/proc/%1/task/%2/comm").arg(app).arg(*hearing))).trimmed();
            QVERIFY2(name.contains(QStringLiteral("pooled")), qPrintable(name));
            QVERIFY(hearings[meeting].hold(app, *hearing));
            QCOMPARE(transcribing(), meeting + 1);
        }

        QVERIFY2(answered(), qPrintable(logTail(*m_environment)));
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));
        QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        QTRY_VERIFY2_WITH_TIMEOUT(!target.field(QStringLiteral("plain")).isEmpty(), qPrintable(logTail(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        const QString typed = target.field(QStringLiteral("plain"));
        QVERIFY2(DictationTest::sharedWords(typed, DictationTest::phrase) >= 1, qPrintable(typed));
        QVERIFY2(answered(), qPrintable(logTail(*m_environment)));
        for (int meeting = 0; meeting < meetingCount; ++meeting)
            QVERIFY(hearings[meeting].isHeld());
        QCOMPARE(transcribing(), meetingCount);

        // Let go, the hearings end and every meeting is whole.
        for (int meeting = 0; meeting < meetingCount; ++meeting)
            QVERIFY(hearings[meeting].release());
        QTRY_VERIFY2_WITH_TIMEOUT(transcribing() == 0, qPrintable(logTail(*m_environment)), 240000);
        for (int meeting = 0; meeting < meetingCount; ++meeting)
            QVERIFY(recognisers[meeting].release());
        for (const MeetingSession &meeting : storage.loadMeetings())
            QVERIFY2(fromPassage(meeting.fullTranscriptText(), DictationTest::phrase) >= 2,
                     qPrintable(listed(meeting.segments)));
        QVERIFY(answered());
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppMeetings)
#include "tst_VozoZododAppMeetings.moc"
