// The data folder and its lock: copies in other sessions, a lock that
// cannot be taken or is lost, and a meeting recorded without it.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZodod/Shell/VozoZododMain.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiSmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

class tst_VozoZododAppLock : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    // A meeting recorded while the data folder's lock could not be taken (a
    // dangling link in the lock file's place) is recorded where no other
    // copy lists or sweeps it, in the data folder; once the lock is held the
    // stored meeting names its recording in the data folder's recordings:
    // stored by the copy itself when the trouble is cleared while it runs, or
    // taken in once by the next launch when the copy was killed or had quit
    // first, also after a logout emptied the runtime folder meanwhile, or
    // was told that a copy in another session took the folder: it keeps the
    // meeting whole beside its recording, and the launch after the other
    // copy takes it in.
    void meetingWithoutTheLockKeepsItsRecording_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the trouble cleared while the copy runs") << QStringLiteral("cleared");
        QTest::newRow("the copy killed before the trouble cleared") << QStringLiteral("killed");
        QTest::newRow("the copy quit and the session ended before the trouble cleared") << QStringLiteral("quit");
        // Another file of its name in recordings/ by then: the meeting keeps
        // its own recording under a name of its own.
        QTest::newRow("the copy quit, its recording's name taken meanwhile") << QStringLiteral("name taken");
        QTest::newRow("another copy took the lock, then ended") << QStringLiteral("taken");
    }

    void meetingWithoutTheLockKeepsItsRecording()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, end);
        VoiceStorageService storage;
        QVERIFY(QDir().mkpath(storage.baseDirectory()));
        QVERIFY(QFile::link(storage.baseDirectory() + QStringLiteral("/gone"), lockFile()));
        const QString withoutLock = storage.recordingsWithoutLockDirectory();
        QVERIFY2(withoutLock.startsWith(storage.baseDirectory() + u'/'), qPrintable(withoutLock));
        // What a logout empties.
        const QString runtime = ZidiPaths::runtimeDirectory() + QStringLiteral("/VozoZodod-recordings");
        TwoSessions sessions;
        QProcess other;

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Without%20the%20lock")}));
        // A second of it.
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(withoutLock, {}) > 44 + 32000, answerWaitMs);
        if (end == u"killed") {
            m_app->kill();
            QVERIFY(m_app->waitForFinished(answerWaitMs));
        } else if (end == u"quit" || end == u"name taken") {
            QVERIFY(quits(*m_app));
            QVERIFY(!QDir(runtime).exists() || QDir(runtime).removeRecursively());
        } else if (end == u"taken") {
            // Held still while the trouble goes and a copy in another
            // session takes the lock.
            QVERIFY(sessions.start());
            const auto pid = static_cast<pid_t>(m_app->processId());
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QVERIFY(QFile::remove(lockFile()));
            QVERIFY(startInTheSecondSession(other, sessions));
            QCOMPARE(::kill(pid, SIGCONT), 0);
            QVERIFY(closesAsRefused(*m_app));
            // Whole beside its recording, which the other copy leaves alone.
            const QList<VoiceStorageService::MeetingWithoutLock> kept = storage.meetingsWithoutLock();
            QCOMPARE(kept.size(), 1);
            QCOMPARE(kept.constFirst().content.meeting.value_or(MeetingSession()).title, QStringLiteral("Without the lock"));
            QCOMPARE(recordingNames(withoutLock).size(), 1);
            QVERIFY(quits(other));
            QVERIFY(storage.loadMeetings().isEmpty());
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        }
        const QString clash = storage.recordingsDirectory() + u'/' + recordingNames(withoutLock).value(0);
        if (end == u"name taken")
            zidiWriteFile(clash, "another recording");
        QVERIFY(QFile::remove(lockFile()));
        if (end != u"cleared") {
            startApp({});
            QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        }
        const auto keptInTheDataFolder = [&storage, end, clash] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            const QString wav = meetings.value(0).audioFilePath.value_or(QString());
            // A killed recorder's header may lag its last second.
            return meetings.size() == 1 && meetings.constFirst().title == u"Without the lock"
                && !meetings.constFirst().summaryMarkdown.isEmpty()
                && wav.startsWith(storage.recordingsDirectory() + u'/') && (end == u"killed" || isCompleteWav(wav))
                && AudioWavWriter::recordedSeconds(wav).value_or(0.0) > 0.5
                && (end != u"name taken" || (wav != clash && zidiReadFile(clash) == "another recording"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(keptInTheDataFolder(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(recordingNames(withoutLock).isEmpty() && storage.meetingsWithoutLock().isEmpty(),
                                 20000);
        QVERIFY(quits(*m_app));

        // A logout empties the runtime folder; the next launch finds the
        // meeting once, with its recording.
        QVERIFY(!QDir(runtime).exists() || QDir(runtime).removeRecursively());
        relaunchKeeps(QProcessEnvironment::systemEnvironment(), keptInTheDataFolder);
    }

    // A second login session of the same user (a bus of its own) or a copy
    // with no session bus shares the data folder but cannot reach the
    // running copy: it says so in the interface language and ends without
    // writing anything (it would write back the lists it loaded over what
    // the first copy stored since). Links in the first copy's own session
    // still reach it, and once the first copy is killed a new one runs and
    // recovers its meeting.
    void copyInAnotherSessionIsRefused_data()
    {
        QTest::addColumn<bool>("ownBus");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("headline");
        QTest::newRow("other session bus") << true << QStringLiteral("en")
                                           << QStringLiteral("VozoZodod is already running in another session.");
        QTest::newRow("no session bus") << false << QStringLiteral("tr")
                                        << QStringLiteral("VozoZodod başka bir oturumda zaten çalışıyor.");
    }

    void copyInAnotherSessionIsRefused()
    {
        QFETCH(bool, ownBus);
        QFETCH(QString, language);
        QFETCH(QString, headline);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        TwoSessions sessions;
        QVERIFY(sessions.firstBus.start());
        QVERIFY(!ownBus || sessions.secondBus.start());
        const QProcessEnvironment first = sessions.first();
        const QProcessEnvironment second =
            sessionEnvironment(ownBus ? sessions.secondBus.address() : QByteArray(), language);

        // The first copy dictates and stores a meeting, driven by links
        // forwarded in its own session.
        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, first));
        QVERIFY(speakWhenListening(speech));
        VoiceStorageService storage;
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, 30000);
        QStringList known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=First%20session")}, first));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}, first));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadMeetings().size(), 1, 20000);

        // Held still while the other copy runs, so that whatever changes in
        // the folders is the other copy's doing.
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const QStringList folders{m_environment->dataHome(), m_environment->configHome()};
        const QStringList before = treeState(folders);
        QProcess refused;
        refused.setProcessEnvironment(second);
        refused.start(QStringLiteral(VOZOZODOD_BINARY), {QStringLiteral("vozozodod://meeting/start?title=Refused")});
        QVERIFY(refused.waitForStarted());
        std::optional<VisibleWindow> notice;
        QTRY_VERIFY_WITH_TIMEOUT((notice = windowWithIdOfSize(refused.processId(), [](QSize) { return true; })), answerWaitMs);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(notice->id),
                 QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(refused.waitForFinished(answerWaitMs));
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), VozoZododMain::exitRefused);
        QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains(headline));
        QCOMPARE(treeState(folders), before);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY(busHasTheApp(sessions.firstBus.address()));

        // Killed during a meeting, the first copy no longer holds the folder:
        // a copy in the other session runs and stores the killed meeting.
        known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Killed%20meeting")}, first));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, answerWaitMs);
        m_app->kill();
        QVERIFY(m_app->waitForFinished(answerWaitMs));
        startApp({}, second);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadMeetings().size(), 2, 60000);
        QStringList titles;
        for (const MeetingSession &meeting : storage.loadMeetings())
            titles << meeting.title;
        titles.sort();
        QCOMPARE(titles, QStringList({QStringLiteral("First session"), QStringLiteral("Killed meeting")}));
        QCOMPARE(storage.loadHistory().size(), 1);
        // Ended before the bus it is on goes.
        QVERIFY(quits(*m_app));
    }

    // The data folder's lock cannot be taken at launch (the folder is
    // read-only then, or a dangling link sits where the lock file goes): the
    // copy dictates and records a meeting, writing nothing in the folder,
    // and a copy started in another session meanwhile writes nothing either.
    // Once the trouble is gone the first copy's retry takes the lock and
    // stores both; the other copy is told at its next write and ends without
    // writing, a later one is refused at launch, and the first copy's
    // dictation and meeting are still there after a relaunch.
    void lockTroubleAtLaunchKeepsOneWriter_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("data folder read-only") << QStringLiteral("read-only");
        QTest::newRow("dangling lock file link") << QStringLiteral("dangling link");
    }

    void lockTroubleAtLaunchKeepsOneWriter()
    {
        QFETCH(QString, trouble);
        ZIDI_REQUIRE_SERVICE("pulse");
        ZidiSmallDisk disk(qint64(256) << 20);
        if (!disk.isValid())
            QSKIP("needs to mount a file system (root)");
        m_environment->set("XDG_DATA_HOME", QFile::encodeName(disk.path()));
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QStringList folders{storage.baseDirectory()};
        // Where a copy without the lock records when the folder can be
        // written: no copy lists it but to take its meetings in.
        const QString withoutLock = storage.recordingsWithoutLockDirectories().constFirst();
        if (trouble == u"read-only")
            QVERIFY(disk.makeReadOnly());
        else
            QVERIFY(QFile::link(disk.filePath(QStringLiteral("gone")), lockFile()));
        const QStringList untouched = treeState(folders, withoutLock);
        TwoSessions sessions;
        QVERIFY(sessions.start());

        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, sessions.first()));
        QVERIFY(speakWhenThePanelShows(firstPid, speech));
        // The silence ends the dictation.
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid), DictationTest::recognitionWaitMs);
        // Recorded outside the folder, which is not this copy's yet (the
        // folder is looked at too: the check below tells what went there).
        const QStringList recordings{storage.recordingsWithoutLockDirectory(), storage.recordingsDirectory()};
        QList<QStringList> known;
        for (const QString &folder : recordings)
            known << recordingNames(folder);
        const auto recorded = [&] {
            return newRecordingBytes(recordings.at(0), known.at(0)) + newRecordingBytes(recordings.at(1), known.at(1));
        };
        QVERIFY(
            launchSecond({QStringLiteral("vozozodod://meeting/start?title=Before%20the%20lock")}, sessions.first()));
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 16000, answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}, sessions.first()));

        // Shown once it has tried the lock: held still before that, it would
        // try the lock only after the first copy took it, and be refused at
        // launch.
        QProcess other;
        const pid_t otherPid = startInTheSecondSession(other, sessions);
        QVERIFY(otherPid);
        QCOMPARE(treeState(folders, withoutLock), untouched);

        // The other copy is held still while the trouble goes, so the first
        // copy's retry is the one that takes the lock.
        QCOMPARE(::kill(otherPid, SIGSTOP), 0);
        if (trouble == u"read-only")
            QVERIFY(disk.makeWritable());
        else
            QVERIFY(QFile::remove(lockFile()));
        const auto firstCopysLists = [&storage] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            return storage.loadHistory().size() == 1 && meetings.size() == 1
                && meetings.constFirst().title == u"Before the lock" && !meetings.constFirst().summaryMarkdown.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstCopysLists(), 60000);

        // The other copy's next write finds the folder taken: it says so,
        // as at launch, and ends without writing anything there.
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const QStringList stored = treeState(folders, withoutLock);
        QCOMPARE(::kill(otherPid, SIGCONT), 0);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Second%20session")}, sessions.second()));
        QVERIFY(closesAsRefused(other));
        QCOMPARE(treeState(folders, withoutLock), stored);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);

        // A copy launched there now is refused at once.
        QProcess refused;
        QVERIFY(startCopy(refused, sessions.second()));
        QVERIFY(closesAsRefused(refused));

        QVERIFY(quits(*m_app));
        relaunchKeeps(sessions.first(), firstCopysLists);
    }

    // The lock file turned into a link to nothing or a folder while the app
    // runs, then the trouble cleared. The running copy lets go of the lock
    // as the trouble comes and takes it back as it goes, so a copy started
    // in another session then is refused and the first one's dictation is
    // stored. Dictating without the lock and then held still, the first copy
    // finds, when it runs again, that the other copy took the lock, stored a
    // dictation, deleted an old one and ended: it adds its own dictation to
    // that history, changes nothing else of it, is told and ends. Every
    // dictation of either copy is there after both ended and after a
    // relaunch, and the deleted one does not come back.
    void lockLostWhileRunningKeepsOneWriter_data()
    {
        QTest::addColumn<ZidiPathTrouble>("trouble");
        QTest::addColumn<bool>("heldStill");
        QTest::newRow("dangling link") << ZidiPathTrouble::danglingLink << false;
        QTest::newRow("folder") << ZidiPathTrouble::folder << false;
        QTest::newRow("dangling link, the copy held still") << ZidiPathTrouble::danglingLink << true;
        QTest::newRow("folder, the copy held still") << ZidiPathTrouble::folder << true;
    }

    void lockLostWhileRunningKeepsOneWriter()
    {
        QFETCH(ZidiPathTrouble, trouble);
        QFETCH(bool, heldStill);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        // Both copies load it; the other copy's user deletes it.
        DictationHistoryItem old;
        old.id = QUuid::createUuid();
        old.timestamp = QDateTime::currentDateTimeUtc().addDays(-1);
        old.rawText = old.finalText = QStringLiteral("An old dictation");
        if (heldStill)
            QVERIFY(storage.saveHistory({old}));
        const int before = heldStill ? 1 : 0;
        TwoSessions sessions;
        QVERIFY(sessions.start());

        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QVERIFY(holdsTheLock(firstPid));
        QVERIFY(losesTheLock(firstPid, trouble));
        if (heldStill) {
            // Dictated without the lock: kept in memory only. The panel
            // goes once the dictation is in the copy's history.
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, sessions.first()));
            QVERIFY(speakWhenThePanelShows(firstPid, speech));
            QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid), DictationTest::recognitionWaitMs);
            QCOMPARE(storage.loadHistory().size(), before);
            QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        }
        QVERIFY(QDir(storage.baseDirectory()).remove(QStringLiteral("instance.lock"))
                || QDir(storage.baseDirectory()).rmdir(QStringLiteral("instance.lock")));
        if (!heldStill)
            QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid), answerWaitMs);

        QProcess other;
        if (!heldStill) {
            QVERIFY(startCopy(other, sessions.second()));
            QVERIFY(closesAsRefused(other));
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, sessions.first()));
            QVERIFY(speakWhenThePanelShows(firstPid, speech));
        } else {
            const pid_t otherPid = startInTheSecondSession(other, sessions);
            QVERIFY(otherPid);
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, sessions.second()));
            QVERIFY(speakWhenThePanelShows(otherPid, speech));
        }
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), before + 1, DictationTest::recognitionWaitMs);
        const QUuid stored = storage.loadHistory().constFirst().id;
        const auto kept = [&storage, stored] {
            const QList<DictationHistoryItem> history = storage.loadHistory();
            return history.size() == 1 && history.constFirst().id == stored;
        };
        if (heldStill) {
            QList<DictationHistoryItem> byTheOther = storage.loadHistory();
            byTheOther.removeIf([&old](const DictationHistoryItem &item) { return item.id == old.id; });
            QVERIFY(quits(other));
            QVERIFY(storage.saveHistory(byTheOther));
            QCOMPARE(::kill(firstPid, SIGCONT), 0);
            QVERIFY(closesAsRefused(*m_app));
            // The first copy's dictation joins the other's list; the item
            // the other deleted stays deleted, nothing else changes.
            const auto both = [&storage, stored, &old] {
                const QList<DictationHistoryItem> history = storage.loadHistory();
                return history.size() == 2 && history.constLast().id == stored
                    && std::none_of(history.cbegin(), history.cend(),
                                    [&old](const DictationHistoryItem &item) { return item.id == old.id; });
            };
            relaunchKeeps(sessions.first(), both);
            return;
        }
        QVERIFY(quits(*m_app));
        relaunchKeeps(sessions.first(), kept);
    }

    // One copy alone loses the data folder's lock (the lock file swapped for
    // a dangling link) and gets it back once the link is removed, while its
    // dictation listens, or while a backup tool touches the history or a
    // file is copied into the folder: none of it is another copy's doing.
    // The copy is told nothing and runs on; what it dictated meanwhile and
    // what it dictates and records after is in the lists, after a quit and
    // after a relaunch.
    void lockLostAloneKeepsEverything_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a dictation listening when the lock is lost") << QStringLiteral("dictation");
        QTest::newRow("history.json touched") << QStringLiteral("touch");
        QTest::newRow("a file copied into the data folder") << QStringLiteral("copy");
    }

    void lockLostAloneKeepsEverything()
    {
        QFETCH(QString, meanwhile);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        const auto pid = static_cast<pid_t>(m_app->processId());
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);
        if (meanwhile == u"dictation") {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
            QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(pid).has_value(), answerWaitMs);
        }
        QVERIFY(losesTheLock(pid, ZidiPathTrouble::danglingLink));
        int dictations = 1;
        if (meanwhile == u"dictation") {
            QVERIFY(playIntoTheMicrophone(speech));
            // The silence ends it; it is kept while the lock is not ours.
            QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(pid), DictationTest::recognitionWaitMs);
            ++dictations;
        } else if (meanwhile == u"touch") {
            QCOMPARE(QProcess::execute(QStringLiteral("touch"),
                                       {storage.baseDirectory() + QStringLiteral("/history.json")}),
                     0);
        } else {
            QVERIFY(QFile::copy(speech, storage.baseDirectory() + QStringLiteral("/copied.wav")));
        }
        QVERIFY(QFile::remove(lockFile()));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenThePanelShows(pid, speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictations, DictationTest::recognitionWaitMs);
        const QStringList known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=After%20the%20lock")}));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        const auto everything = [&storage, dictations] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            return storage.loadHistory().size() == dictations && meetings.size() == 1
                && meetings.constFirst().title == u"After the lock" && !meetings.constFirst().summaryMarkdown.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(everything(), 60000);
        QVERIFY(!runningElsewhereNotice(pid));
        QCOMPARE(m_app->state(), QProcess::Running);
        QVERIFY(quits(*m_app));
        QVERIFY(!logText(*m_environment).contains(QStringLiteral("another session")));
        relaunchKeeps(QProcessEnvironment::systemEnvironment(), everything);
    }

    // Two copies in two sessions while the lock could not be had (the lock
    // file swapped for a dangling link): the first held the lock before, the
    // other started then and noted the first copy's mark. Both dictate. The
    // other is held still (suspended, or hung) for the first copy's whole
    // hold: the trouble is cleared, the first takes the lock back, stores
    // its dictation, dictates again and quits. Running again, the other
    // copy finds that another copy held the folder meanwhile, although the
    // mark it noted was that copy's too: it adds its dictation to the
    // history on disk and ends. After both ended and after a relaunch,
    // every dictation of either copy is there, each once.
    void copyAwayForTheOthersWholeHoldAddsItsOwn()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        TwoSessions sessions;
        QVERIFY(sessions.start());

        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid), answerWaitMs);
        QVERIFY(losesTheLock(firstPid, ZidiPathTrouble::danglingLink));

        // Shown once it has tried the lock and noted the mark.
        QProcess other;
        const pid_t otherPid = startInTheSecondSession(other, sessions);
        QVERIFY(otherPid);
        // Kept in memory only.
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QVERIFY(dictatedIn(otherPid, sessions.second(), speech));
        QVERIFY(storage.loadHistory().isEmpty());

        QCOMPARE(::kill(otherPid, SIGSTOP), 0);
        QVERIFY(QFile::remove(lockFile()));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid) && storage.loadHistory().size() == 1,
                                 DictationTest::recognitionWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, sessions.first()));
        QVERIFY(speakWhenThePanelShows(firstPid, speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
        QVERIFY(quits(*m_app));
        const QSet<QUuid> byTheFirst = storedDictationIds();
        QCOMPARE(byTheFirst.size(), 2);

        QCOMPARE(::kill(otherPid, SIGCONT), 0);
        QVERIFY(closesAsRefused(other));
        relaunchKeeps(sessions.first(), [&byTheFirst] { return eachDictationOnce(3, byTheFirst); });
    }

    // Two copies in two sessions take the data folder's lock by turns, each
    // while the other lacks it (the lock file swapped for a dangling link)
    // or is held still: the first dictates d1 (stored); the other starts
    // without the lock and dictates d3; the first takes the lock back,
    // dictates d2 (stored), loses the lock again and dictates d5. The other
    // takes the lock while the first is held still, adds d3 to the history
    // and ends; the first, running again, finds that the other wrote since,
    // adds d5 to that history and ends. After both ended and after a
    // relaunch, d1, d2, d3 and d5 are each in the history once. The same
    // when the mark was removed, or junk put in its place, before the other
    // takes the lock: the mark it noted at launch was the first copy's, and
    // nothing says that copy did not write since.
    void copiesTakingTheLockByTurnsKeepEveryDictation_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::newRow("the first copy's mark") << QStringLiteral("left");
        QTest::newRow("the mark removed") << QStringLiteral("removed");
        QTest::newRow("junk in the mark") << QStringLiteral("junk");
    }
    void copiesTakingTheLockByTurnsKeepEveryDictation()
    {
        QFETCH(QString, mark);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        TwoSessions sessions;
        QVERIFY(sessions.start());

        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid), answerWaitMs);
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
        QVERIFY(losesTheLock(firstPid, ZidiPathTrouble::danglingLink));

        QProcess other;
        const pid_t otherPid = startInTheSecondSession(other, sessions);
        QVERIFY(otherPid);
        QVERIFY(dictatedIn(otherPid, sessions.second(), speech));
        QCOMPARE(storage.loadHistory().size(), 1);

        QCOMPARE(::kill(otherPid, SIGSTOP), 0);
        QVERIFY(QFile::remove(lockFile()));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid), answerWaitMs);
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
        const QSet<QUuid> byTheFirst = storedDictationIds();
        QVERIFY(losesTheLock(firstPid, ZidiPathTrouble::danglingLink));
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QCOMPARE(storedDictationIds(), byTheFirst);

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const QString markFile = storage.baseDirectory() + QStringLiteral("/instance.holder");
        if (mark == u"removed")
            QVERIFY(QFile::remove(markFile));
        else if (mark == u"junk")
            zidiWriteFile(markFile, "\x01\x02 not a mark at all");
        QCOMPARE(::kill(otherPid, SIGCONT), 0);
        QVERIFY(QFile::remove(lockFile()));
        QVERIFY(closesAsRefused(other));
        QVERIFY(eachDictationOnce(3, byTheFirst));
        const QSet<QUuid> withTheOthers = storedDictationIds();
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY(closesAsRefused(*m_app));
        relaunchKeeps(sessions.first(), [&withTheOthers] { return eachDictationOnce(4, withTheOthers); });
    }

    // The first copy, whose count is above the lowest (an earlier session
    // took the lock before it), stores d1, loses the lock and dictates d2;
    // while it lacks the lock (held still), the mark is removed or junk is
    // put in its place, or the first copy's count was the highest there is
    // at its launch. The other copy, in another session, takes the lock,
    // stores d3 and quits. Nothing dates the other copy's mark against the
    // first's: it found no mark to count on, or its count would wrap. The
    // first, running again and taking the lock back, is told that another
    // copy held the folder, adds d2 to the history on disk and ends: after
    // a relaunch d1, d2 and d3 are each there once.
    void markThatCannotBeDatedIsAnotherCopy_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::newRow("removed during the loss") << QStringLiteral("removed");
        QTest::newRow("junk during the loss") << QStringLiteral("junk");
        QTest::newRow("count about to wrap at launch") << QStringLiteral("wrap");
    }
    void markThatCannotBeDatedIsAnotherCopy()
    {
        QFETCH(QString, mark);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QString markFile = storage.baseDirectory() + QStringLiteral("/instance.holder");
        TwoSessions sessions;
        QVERIFY(sessions.start());
        if (mark == u"wrap") {
            QVERIFY(QDir().mkpath(storage.baseDirectory()));
            zidiWriteFile(markFile, "fffffffe-3c1a-8b2d-9e4f-0a1b2c3d4e5f pid 4242\n");
        } else {
            const pid_t earlier = startInTheFirstSession(sessions);
            QVERIFY(earlier);
            QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(earlier), answerWaitMs);
            QVERIFY(quits(*m_app));
        }

        const pid_t firstPid = startInTheFirstSession(sessions);
        QVERIFY(firstPid);
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(firstPid), answerWaitMs);
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
        QVERIFY(losesTheLock(firstPid, ZidiPathTrouble::danglingLink));
        QVERIFY(dictatedIn(firstPid, sessions.first(), speech));
        QCOMPARE(storage.loadHistory().size(), 1);

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        if (mark == u"removed")
            QVERIFY(QFile::remove(markFile));
        else if (mark == u"junk")
            zidiWriteFile(markFile, "\x01\x02 not a mark at all");
        QVERIFY(QFile::remove(lockFile()));
        QProcess other;
        const pid_t otherPid = startInTheSecondSession(other, sessions);
        QVERIFY(otherPid);
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(otherPid), answerWaitMs);
        QVERIFY(dictatedIn(otherPid, sessions.second(), speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
        QVERIFY(quits(other));
        const QSet<QUuid> withTheOthers = storedDictationIds();

        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY(closesAsRefused(*m_app));
        relaunchKeeps(sessions.first(), [&withTheOthers] { return eachDictationOnce(3, withTheOthers); });
    }

    // A backup of the data folder, made after an earlier session, put back
    // over it while a lone copy runs, a session later: extracted with `tar`
    // (every file unlinked and made anew, the lock file too; with the copy
    // running, or held still meanwhile, so that it finds the lock file and
    // the mark both put back, whatever their order in the archive) or copied
    // back with `cp -a` (over the files in place). The
    // mark in the backup is older than the copy's own, and no other copy
    // ran: the copy says nothing of another session, runs on, and the
    // dictation in the backup is there with the one the copy made before
    // and the one it makes after, also after a relaunch.
    void backupPutBackIsNoOtherCopy_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("heldStill");
        QTest::newRow("tar") << QStringLiteral("tar") << false;
        QTest::newRow("tar, the copy held still") << QStringLiteral("tar") << true;
        QTest::newRow("cp -a") << QStringLiteral("cp") << false;
    }
    void backupPutBackIsNoOtherCopy()
    {
        QFETCH(QString, tool);
        QFETCH(bool, heldStill);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QString folder = storage.baseDirectory();
        const QString backup = fixtures.filePath(tool == u"tar" ? QStringLiteral("backup.tar") : QStringLiteral("backup"));
        DictationHistoryItem earlier;
        earlier.id = QUuid::createUuid();
        earlier.timestamp = QDateTime::currentDateTimeUtc().addDays(-1);
        earlier.rawText = earlier.finalText = QStringLiteral("An earlier session's dictation");
        QVERIFY(storage.saveHistory({earlier}));
        // The earlier session, backed up once it ended; then another.
        for (const bool backedUp : {true, false}) {
            startApp({});
            QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(static_cast<pid_t>(m_app->processId())), answerWaitMs);
            QVERIFY(quits(*m_app));
            if (backedUp && tool == u"tar")
                QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                                           {QStringLiteral("-cf"), backup, QStringLiteral("-C"), folder, QStringLiteral(".")}),
                         0);
            else if (backedUp)
                QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder, backup}), 0);
        }

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 30000);
        const auto pid = static_cast<pid_t>(m_app->processId());
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenThePanelShows(pid, speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 2, DictationTest::recognitionWaitMs);
        const QUuid before = storage.loadHistory().constFirst().id;

        if (heldStill)
            QCOMPARE(::kill(pid, SIGSTOP), 0);
        if (tool == u"tar")
            QCOMPARE(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xf"), backup, QStringLiteral("-C"), folder}),
                     0);
        else
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup + QStringLiteral("/."), folder}),
                     0);
        QCOMPARE(storage.loadHistory().size(), 1);
        if (heldStill)
            QCOMPARE(::kill(pid, SIGCONT), 0);
        // The lock file put back is the copy's now.
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenThePanelShows(pid, speech));
        const auto everyDictation = [&earlier, before] { return eachDictationOnce(3, {earlier.id, before}); };
        QTRY_VERIFY_WITH_TIMEOUT(everyDictation(), DictationTest::recognitionWaitMs);
        QVERIFY(!runningElsewhereNotice(pid));
        QCOMPARE(m_app->state(), QProcess::Running);
        QVERIFY(quits(*m_app));
        QVERIFY(!logText(*m_environment).contains(QStringLiteral("another session")));
        // The lock file made anew while the copy was held still: it took the
        // lock again and dated the mark it found; the log says what it
        // decided. Running, it may see the mark put back first and replace
        // it before the lock file changes, and then has nothing to date.
        if (tool == u"tar" && heldStill)
            QVERIFY(logText(*m_environment).contains(QStringLiteral("put back from a backup")));
        relaunchKeeps(QProcessEnvironment::systemEnvironment(), everyDictation);
    }

    // Something other than the app's mark at `instance.holder`: a link to a
    // file of the user's or a pipe at launch, a pipe or junk put there while
    // the lock is lost, a backup of the data folder's mark put back (`cp -a`)
    // while the copy holds the lock, which is lost later. The copy shows its
    // window, never writes through the link, never waits on the pipe, is
    // told nothing once it has the lock again, stores a dictation and quits
    // at once when asked; the dictation is there after a relaunch.
    void somethingElseAtTheMarkKeepsEverything_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("atLaunch");
        QTest::newRow("a link to a file of the user's at launch") << QStringLiteral("link") << true;
        QTest::newRow("a pipe at launch") << QStringLiteral("pipe") << true;
        QTest::newRow("a pipe put there during a loss") << QStringLiteral("pipe") << false;
        QTest::newRow("junk put there during a loss") << QStringLiteral("junk") << false;
        QTest::newRow("a backup put back while the lock is held, then a loss") << QStringLiteral("backup") << false;
    }
    void somethingElseAtTheMarkKeepsEverything()
    {
        QFETCH(QString, what);
        QFETCH(bool, atLaunch);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        QVERIFY(QDir().mkpath(storage.baseDirectory()));
        const QString mark = storage.baseDirectory() + QStringLiteral("/instance.holder");
        const QString notes = fixtures.filePath(QStringLiteral("notes.txt"));
        const QByteArray notesContent = "Notes of my own, not the app's.\n";
        zidiWriteFile(notes, notesContent);
        if (atLaunch && what == u"link")
            QVERIFY(QFile::link(notes, mark));
        else if (atLaunch)
            QCOMPARE(::mkfifo(QFile::encodeName(mark).constData(), 0600), 0);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 30000);
        const auto pid = static_cast<pid_t>(m_app->processId());
        QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);
        const auto ownMark = [&mark, pid] {
            return QFileInfo(mark).isFile() && !QFileInfo(mark).isSymLink()
                && zidiReadFile(mark).trimmed().endsWith(QByteArray(" pid ").append(QByteArray::number(pid)));
        };
        QTRY_VERIFY_WITH_TIMEOUT(ownMark(), answerWaitMs);
        if (!atLaunch) {
            if (what == u"backup") {
                // Saved from an earlier run of another copy.
                const QString backup = fixtures.filePath(QStringLiteral("instance.holder"));
                zidiWriteFile(backup, "0c6b8e1d-4f3a-4e55-9a57-4d7f8b1e2a10 pid 4242\n");
                QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, mark}), 0);
                // Made the copy's own again, as soon as it changed.
                QTRY_VERIFY_WITH_TIMEOUT(ownMark(), answerWaitMs);
            }
            QVERIFY(losesTheLock(pid, ZidiPathTrouble::danglingLink));
            if (what == u"pipe")
                QVERIFY(zidiSwapForTrouble(mark, ZidiPathTrouble::pipe));
            else if (what == u"junk")
                zidiWriteFile(mark, "\x01\x02 not a mark at all");
            QVERIFY(QFile::remove(lockFile()));
            QTRY_VERIFY_WITH_TIMEOUT(holdsTheLock(pid), answerWaitMs);
        }

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenThePanelShows(pid, speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
        QVERIFY(ownMark());
        QVERIFY(!runningElsewhereNotice(pid));
        QCOMPARE(m_app->state(), QProcess::Running);
        QVERIFY(quits(*m_app));
        QCOMPARE(zidiReadFile(notes), notesContent);
        relaunchKeeps(QProcessEnvironment::systemEnvironment(), [&storage] { return storage.loadHistory().size() == 1; });
    }

private:
    // The ids of the dictations in the stored history.
    static QSet<QUuid> storedDictationIds()
    {
        QSet<QUuid> ids;
        for (const DictationHistoryItem &item : VoiceStorageService().loadHistory())
            ids.insert(item.id);
        return ids;
    }
    // Whether the stored history holds `count` dictations, each once, those
    // of `among` with them.
    static bool eachDictationOnce(int count, const QSet<QUuid> &among)
    {
        const qsizetype stored = VoiceStorageService().loadHistory().size();
        const QSet<QUuid> ids = storedDictationIds();
        return stored == count && ids.size() == count && ids.contains(among);
    }
    // A dictation of copy `pid`, started by a link in its session's
    // `environment`: the silence ends it, and its panel goes once it is in
    // the copy's history.
    static bool dictatedIn(pid_t pid, const QProcessEnvironment &environment, const QString &speech)
    {
        return launchSecond({QStringLiteral("vozozodod://dictate")}, environment) && speakWhenThePanelShows(pid, speech)
            && QTest::qWaitFor([pid] { return !hudGeometry(pid); }, DictationTest::recognitionWaitMs);
    }
    // Whether copy `pid` holds the flock on the data folder's lock file.
    static bool holdsTheLock(pid_t pid) { return zidiFlockedFiles(pid).contains(zidiLockTableName(lockFile())); }
    // The lock file swapped for `trouble` under copy `pid`, which holds the
    // lock: whether the copy let go of it then.
    static bool losesTheLock(pid_t pid, ZidiPathTrouble trouble)
    {
        const QString held = zidiLockTableName(lockFile());
        return zidiSwapForTrouble(lockFile(), trouble)
            && QTest::qWaitFor([pid, &held] { return !zidiFlockedFiles(pid).contains(held); }, answerWaitMs);
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppLock)
#include "tst_VozoZododAppLock.moc"
