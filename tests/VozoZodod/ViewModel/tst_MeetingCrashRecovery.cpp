// A meeting whose recorder dies: the meeting in progress is on disk as it
// grows, and the next launch stores it (ended at its last save, with its
// recording), finishes it like any stopped meeting and removes the live tile
// the dead process left. The recorder is a real process on the sound server,
// killed with SIGKILL.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

QStringList texts(const MeetingSession &meeting)
{
    QStringList list;
    for (const MeetingTranscriptSegment &segment : meeting.segments)
        list.append(rawValue(segment.speaker) + QStringLiteral(": ") + segment.text);
    return list;
}

MeetingSession meetingNamed(const QString &title)
{
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.startedAt = QDateTime::currentDateTime().addSecs(-60);
    meeting.endedAt = meeting.startedAt.addSecs(20);
    MeetingTranscriptSegment segment;
    segment.id = QUuid::createUuid();
    segment.endSeconds = 5.0;
    segment.text = QStringLiteral("Budget first.");
    meeting.segments.append(segment);
    return meeting;
}

// The pid of a process that has ended.
qint32 deadPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished(10000);
    return qint32(process.processId() ? process.processId() : 0);
}

} // namespace

class tst_MeetingCrashRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedMidMeeting();
    void launch_data();
    void launch();

private:
    std::unique_ptr<VoiceStudioViewModel> launchOver(ViewModelTestFolder &folder);
};

void tst_MeetingCrashRecovery::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
}

std::unique_ptr<VoiceStudioViewModel> tst_MeetingCrashRecovery::launchOver(ViewModelTestFolder &folder)
{
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(folder.store());
    services.logger = &folder.logger;
    services.telemetry = &folder.telemetry;
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

void tst_MeetingCrashRecovery::killedMidMeeting()
{
    ViewModelTestFolder folder;
    const QString tile = folder.telemetry.liveTilePath(ZidiSuiteApp::vozoZodod);
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start(QStringLiteral(ZIDI_MEETING_RECORDER_CHILD), {folder.store(), folder.telemetry.baseDirectory()});
    QVERIFY(recorder.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += recorder.readAllStandardOutput()).contains("recording\n"), 30000);

    // The meeting as it grows is on disk within a few seconds, and so is
    // more than a second of its recording.
    VoiceStorageService storage(folder.store());
    QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetingInProgress().value_or(MeetingSession()).segments.size() == 3, 30000);
    const QString wav = *storage.loadMeetingInProgress()->audioFilePath;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + 2 * 16000, 30000);
    QVERIFY(QFile::exists(tile));

    ::kill(pid_t(recorder.processId()), SIGKILL);
    QVERIFY(recorder.waitForFinished(10000));
    QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);
    QVERIFY(storage.loadMeetings().isEmpty());
    const MeetingSession lastSaved = *storage.loadMeetingInProgress();

    const auto model = launchOver(folder);
    QCOMPARE(model->meetings().size(), 1);
    const MeetingSession meeting = model->meetings().constFirst();
    QCOMPARE(meeting.id, lastSaved.id);
    QCOMPARE(meeting.title, QStringLiteral("Release planning"));
    QCOMPARE(meeting.endedAt, lastSaved.endedAt);
    QVERIFY(meeting.durationSeconds() > 0.0);
    QCOMPARE(texts(meeting), (QStringList{QStringLiteral("me: We ship the release on Monday."),
                                          QStringLiteral("me: check the budget"), QStringLiteral("me: Then we.")}));
    QCOMPARE(model->selectedMeetingID(), std::optional(meeting.id));
    // The recording reads as what it holds.
    const std::optional<ZidiSpeechFixtures::Wav> recording = ZidiSpeechFixtures::readWav(wav);
    QVERIFY(recording);
    QVERIFY(recording->samples.size() >= 16000);
    QVERIFY(!QFile::exists(tile));
    QVERIFY(!storage.loadMeetingInProgress());

    // Summarised like any other meeting.
    QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetings().value(0).summaryMarkdown.isEmpty(), 15000);
    QCOMPARE(storage.loadMeetings().constFirst().summaryMarkdown,
             VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments, VoiceLanguageMode::english)
                 .summaryMarkdown);
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Offline meeting summary generated.")));
    QTRY_VERIFY(!model->isSummarizingMeeting());

    // Found once only.
    QCOMPARE(launchOver(folder)->meetings().size(), 1);
}

void tst_MeetingCrashRecovery::launch_data()
{
    QTest::addColumn<QString>("inProgress"); // none, new, stored, unreadable
    QTest::addColumn<QString>("tileWriter"); // none, alive, dead
    QTest::addColumn<int>("meetings");
    QTest::addColumn<bool>("tileKept");

    QTest::newRow("nothing left behind") << "none" << "none" << 1 << false;
    QTest::newRow("an unfinished meeting and its dead writer's tile") << "new" << "dead" << 2 << false;
    // A stop stored the meeting and died before it removed the file.
    QTest::newRow("an unfinished meeting already stored") << "stored" << "none" << 1 << false;
    // Left for the next save to set aside, as any unreadable file.
    QTest::newRow("an unreadable file") << "unreadable" << "none" << 1 << false;
    QTest::newRow("a tile whose writer lives") << "none" << "alive" << 1 << true;
}

void tst_MeetingCrashRecovery::launch()
{
    QFETCH(QString, inProgress);
    QFETCH(QString, tileWriter);
    QFETCH(int, meetings);
    QFETCH(bool, tileKept);

    ViewModelTestFolder folder;
    VoiceStorageService storage(folder.store());
    const MeetingSession stored = meetingNamed(QStringLiteral("Stored"));
    storage.saveMeetings({stored});
    const QString inProgressPath = folder.store() + QStringLiteral("/meeting-in-progress.json");
    if (inProgress == u"new")
        storage.saveMeetingInProgress(meetingNamed(QStringLiteral("Unfinished")));
    else if (inProgress == u"stored")
        storage.saveMeetingInProgress(stored);
    else if (inProgress == u"unreadable")
        zidiWriteFile(inProgressPath, "{\"truncated");
    if (tileWriter != u"none") {
        const qint32 pid = tileWriter == u"alive" ? qint32(QCoreApplication::applicationPid()) : deadPid();
        folder.telemetry.publishLiveTile(ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, QDateTime::currentDateTimeUtc(),
                                                              pid, QStringLiteral("Recording"), QStringLiteral("Kayıt"),
                                                              QStringLiteral("0:13"), std::nullopt, std::nullopt,
                                                              std::nullopt, ZidiLiveActivityTile::Tone::danger, 75),
                                         false);
    }

    const auto model = launchOver(folder);
    QCOMPARE(model->meetings().size(), meetings);
    QCOMPARE(model->meetings().constLast().id, stored.id);
    if (inProgress == u"new")
        QCOMPARE(model->meetings().constFirst().title, QStringLiteral("Unfinished"));
    QCOMPARE(VoiceStorageService(folder.store()).loadMeetings().size(), meetings);
    QCOMPARE(QFile::exists(inProgressPath), inProgress == u"unreadable");
    QCOMPARE(QFile::exists(folder.telemetry.liveTilePath(ZidiSuiteApp::vozoZodod)), tileKept);
    QTRY_VERIFY(!model->isSummarizingMeeting());
}

QTEST_MAIN(tst_MeetingCrashRecovery)
#include "tst_MeetingCrashRecovery.moc"
