// A meeting whose recorder dies: the meeting in progress is on disk as it
// grows, and the next launch stores it (as long as its recording, with its
// transcript), finishes it like any stopped meeting and removes the live tile
// the dead process left; a meeting another running copy records is left to
// it. Also what a launch does with recordings nobody finished, and a meeting
// whose folder cannot be written, and a meeting recorded by a copy that could
// not take the folder's lock. Recorders are real processes on the sound
// server, killed with SIGKILL.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

const QString inProgressName = QStringLiteral("meeting-in-progress.json");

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

// Leaves `meeting` in progress as written by `writer`: "alive" is this test
// process, "dead" a process that has ended, "reused" this process's pid
// with another start (the pid went to a new process), "unnamed" a file of
// a build that named no writer.
void leaveInProgress(const QString &store, const MeetingSession &meeting, const QString &writer)
{
    VoiceStorageService(store).saveMeetingInProgress(meeting);
    if (writer == u"alive")
        return;
    const QString path = store + u'/' + inProgressName;
    QJsonArray list = QJsonDocument::fromJson(zidiReadFile(path)).array();
    QJsonObject object = list.at(0).toObject();
    QVERIFY(object.contains(QStringLiteral("writerPID")));
    if (writer == u"dead") {
        object.insert(QStringLiteral("writerPID"), double(deadPid()));
    } else if (writer == u"reused") {
        object.insert(QStringLiteral("writerStartTicks"), object.value(QStringLiteral("writerStartTicks")).toDouble() + 1);
    } else {
        object.remove(QStringLiteral("writerPID"));
        object.remove(QStringLiteral("writerStartTicks"));
    }
    list[0] = object;
    zidiWriteFile(path, QJsonDocument(list).toJson());
}

// `seconds` of silence as the app records it, at `name` in the recordings
// folder or at a new recording path for `prefix`.
QString makeRecording(const QString &store, double seconds, const QString &prefix = QStringLiteral("meeting"),
                      const QString &name = {})
{
    VoiceStorageService storage(store);
    QString path = storage.makeRecordingURL(prefix);
    if (!name.isEmpty())
        path = storage.recordingsDirectory() + u'/' + name;
    AudioWavWriter writer;
    if (writer.open(path))
        return {};
    writer.append(std::vector<float>(std::size_t(seconds * AudioWavWriter::sampleRate), 0.0f));
    writer.close();
    return path;
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

QString offlineSummary(const MeetingSession &meeting)
{
    return VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments, VoiceLanguageMode::english)
        .summaryMarkdown;
}

// A stored meeting as a launch leaves it, summary and all.
MeetingSession summarizedMeeting()
{
    MeetingSession meeting = meetingNamed(QStringLiteral("Stored"));
    meeting.summaryMarkdown = offlineSummary(meeting);
    return meeting;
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
    void recoveredLength_data();
    void recoveredLength();
    void unreadableInProgress_data();
    void unreadableInProgress();
    void killedBeforeTheSummary_data();
    void killedBeforeTheSummary();
    void unwritableFolder_data();
    void unwritableFolder();
    void killedDictation_data();
    void killedDictation();
    void recordedWithoutTheLock_data();
    void recordedWithoutTheLock();

private:
    std::unique_ptr<VoiceStudioViewModel> launchOver(ViewModelTestFolder &folder,
                                                     VoiceStudioServices services = VoiceStudioServices());
    // A copy of the app's view model in a process of its own (see
    // meeting_recorder_child), started and past its first line.
    // `gated`: it asks the data folder's gate before writing, as the app does.
    static bool startChild(QProcess &child, ViewModelTestFolder &folder, const QString &mode, const QByteArray &said,
                           bool gated = false);
};

void tst_MeetingCrashRecovery::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
}

std::unique_ptr<VoiceStudioViewModel> tst_MeetingCrashRecovery::launchOver(ViewModelTestFolder &folder,
                                                                          VoiceStudioServices services)
{
    if (!services.storage)
        services.storage = std::make_unique<VoiceStorageService>(folder.store());
    services.logger = &folder.logger;
    services.telemetry = &folder.telemetry;
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

bool tst_MeetingCrashRecovery::startChild(QProcess &child, ViewModelTestFolder &folder, const QString &mode,
                                          const QByteArray &said, bool gated)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{folder.store(), folder.telemetry.baseDirectory(), mode};
    if (gated)
        arguments.append(QStringLiteral("gated"));
    child.start(QStringLiteral(ZIDI_MEETING_RECORDER_CHILD), arguments);
    if (!child.waitForStarted(10000))
        return false;
    const QByteArray line = QByteArray(said).append('\n');
    QByteArray out;
    return QTest::qWaitFor([&] { return (out += child.readAllStandardOutput()).contains(line); }, 30000);
}

void tst_MeetingCrashRecovery::killedMidMeeting()
{
    ViewModelTestFolder folder;
    const QString tile = folder.telemetry.liveTilePath(ZidiSuiteApp::vozoZodod);
    QProcess recorder;
    QVERIFY(startChild(recorder, folder, QStringLiteral("meeting"), "recording"));

    // The meeting as it grows is on disk within a few seconds, and so is
    // more than a second of its recording.
    VoiceStorageService storage(folder.store());
    QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetingInProgress().value_or(MeetingSession()).segments.size() == 3, 30000);
    const MeetingSession live = *storage.loadMeetingInProgress();
    const QString wav = *live.audioFilePath;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + 2 * 16000, 30000);
    QVERIFY(QFile::exists(tile));

    // A second copy that found no session bus to hand its launch to leaves
    // the meeting to the copy that records it.
    {
        const auto second = launchOver(folder);
        QVERIFY(second->meetings().isEmpty());
        QVERIFY(!second->activeMeeting());
    }
    QCOMPARE(recorder.state(), QProcess::Running);
    QVERIFY(storage.loadMeetings().isEmpty());
    QCOMPARE(storage.loadMeetingInProgress().value_or(MeetingSession()).id, live.id);
    QVERIFY(QFile::exists(tile));
    const qint64 recordedBefore = QFileInfo(wav).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > recordedBefore, 10000);

    // The recording goes on for seconds after the meeting's last save.
    QTRY_VERIFY_WITH_TIMEOUT(AudioWavWriter::recordedSeconds(wav).value_or(0.0)
                                 > storage.loadMeetingInProgress()->durationSeconds() + 2.0,
                             20000);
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
    // As long as its recording, not its last save.
    QVERIFY(meeting.durationSeconds() > lastSaved.durationSeconds());
    QVERIFY(qAbs(meeting.durationSeconds() - *AudioWavWriter::recordedSeconds(wav)) < 0.01);
    // In time order: the note was typed after the next sentence began.
    QCOMPARE(texts(meeting), (QStringList{QStringLiteral("me: We ship the release on Monday."),
                                          QStringLiteral("me: Then we."), QStringLiteral("me: check the budget")}));
    QCOMPARE(model->selectedMeetingID(), std::optional(meeting.id));
    // The recording reads as what it holds.
    const std::optional<ZidiSpeechFixtures::Wav> recording = ZidiSpeechFixtures::readWav(wav);
    QVERIFY(recording);
    QVERIFY(recording->samples.size() >= 16000);
    QVERIFY(!QFile::exists(tile));

    // Summarised like any other meeting; its file goes once that is stored.
    QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetings().value(0).summaryMarkdown.isEmpty(), 15000);
    QCOMPARE(storage.loadMeetings().constFirst().summaryMarkdown, offlineSummary(meeting));
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Offline meeting summary generated.")));
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QTRY_VERIFY(!QFile::exists(folder.store() + u'/' + inProgressName));

    // Found once only.
    QCOMPARE(launchOver(folder)->meetings().size(), 1);
}

void tst_MeetingCrashRecovery::launch_data()
{
    QTest::addColumn<QString>("inProgress"); // none, new, stored, stored unsummarized
    QTest::addColumn<QString>("writer");     // see leaveInProgress
    QTest::addColumn<QString>("tileWriter"); // none, alive, dead
    QTest::addColumn<int>("meetings");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<bool>("tileKept");

    QTest::newRow("nothing left behind") << "none" << "" << "none" << 1 << false << false;
    QTest::newRow("an unfinished meeting and its dead writer's tile") << "new" << "dead" << "dead" << 2 << false << false;
    QTest::newRow("an unfinished meeting of a build that named no writer")
        << "new" << "unnamed" << "none" << 2 << false << false;
    QTest::newRow("an unfinished meeting whose writer's pid went to a new process")
        << "new" << "reused" << "none" << 2 << false << false;
    // A second copy of the app with no session bus launches meanwhile.
    QTest::newRow("a meeting another running copy records") << "new" << "alive" << "alive" << 1 << true << true;
    // A stop stored the meeting and died before it removed the file.
    QTest::newRow("an unfinished meeting already stored") << "stored" << "dead" << "none" << 1 << false << false;
    // A recovery stored it and was killed before the summary.
    QTest::newRow("killed during its recovery") << "stored unsummarized" << "dead" << "none" << 1 << false << false;
    QTest::newRow("a tile whose writer lives") << "none" << "" << "alive" << 1 << false << true;
}

void tst_MeetingCrashRecovery::launch()
{
    QFETCH(QString, inProgress);
    QFETCH(QString, writer);
    QFETCH(QString, tileWriter);
    QFETCH(int, meetings);
    QFETCH(bool, fileKept);
    QFETCH(bool, tileKept);

    ViewModelTestFolder folder;
    VoiceStorageService storage(folder.store());
    MeetingSession stored = summarizedMeeting();
    if (inProgress == u"stored unsummarized")
        stored.summaryMarkdown.clear();
    storage.saveMeetings({stored});
    const QString inProgressPath = folder.store() + u'/' + inProgressName;
    if (inProgress == u"new")
        leaveInProgress(folder.store(), meetingNamed(QStringLiteral("Unfinished")), writer);
    else if (inProgress.startsWith(u"stored"))
        leaveInProgress(folder.store(), stored, writer);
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
    if (meetings == 2)
        QCOMPARE(model->meetings().constFirst().title, QStringLiteral("Unfinished"));
    QCOMPARE(QFile::exists(folder.telemetry.liveTilePath(ZidiSuiteApp::vozoZodod)), tileKept);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QTRY_COMPARE(QFile::exists(inProgressPath), fileKept);
    const QList<MeetingSession> onDisk = VoiceStorageService(folder.store()).loadMeetings();
    QCOMPARE(onDisk.size(), meetings);
    // Every meeting a launch finished has its summary; the stored one kept its own.
    for (const MeetingSession &meeting : onDisk)
        QCOMPARE(meeting.summaryMarkdown, offlineSummary(meeting));
    if (fileKept)
        QCOMPARE(VoiceStorageService(folder.store()).loadMeetingInProgress()->title, QStringLiteral("Unfinished"));
}

void tst_MeetingCrashRecovery::recoveredLength_data()
{
    QTest::addColumn<double>("lastSave");  // seconds
    QTest::addColumn<double>("recording"); // seconds; negative: no file
    QTest::addColumn<double>("length");

    QTest::newRow("recorded on after the last save") << 5.0 << 17.0 << 17.0;
    QTest::newRow("a recording shorter than the last save") << 8.0 << 3.0 << 8.0;
    QTest::newRow("a recording that is gone") << 8.0 << -1.0 << 8.0;
}

void tst_MeetingCrashRecovery::recoveredLength()
{
    QFETCH(double, lastSave);
    QFETCH(double, recording);
    QFETCH(double, length);

    ViewModelTestFolder folder;
    MeetingSession meeting = meetingNamed(QStringLiteral("Unfinished"));
    meeting.endedAt = meeting.startedAt.addMSecs(qint64(lastSave * 1000));
    meeting.audioFilePath = recording < 0 ? VoiceStorageService(folder.store()).makeRecordingURL(QStringLiteral("meeting"))
                                          : makeRecording(folder.store(), recording);
    leaveInProgress(folder.store(), meeting, QStringLiteral("dead"));

    const auto model = launchOver(folder);
    QCOMPARE(model->meetings().size(), 1);
    QCOMPARE(model->meetings().constFirst().durationSeconds(), length);
    QCOMPARE(model->meetings().constFirst().segments, meeting.segments);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QCOMPARE(VoiceStorageService(folder.store()).loadMeetings().constFirst().durationSeconds(), length);
}

void tst_MeetingCrashRecovery::unreadableInProgress_data()
{
    QTest::addColumn<QString>("content"); // cut short, empty, not JSON
    QTest::addColumn<bool>("recordingNewer"); // than every stored meeting
    QTest::addColumn<bool>("adopted");

    QTest::newRow("cut short after its recording's path") << "cut short" << true << true;
    // Its path is in the file: taken even when older than the stored meetings.
    QTest::newRow("cut short, recorded before a stored meeting") << "cut short" << false << true;
    QTest::newRow("empty (a write lost in a power cut)") << "empty" << true << true;
    QTest::newRow("not JSON") << "not JSON" << true << true;
    // Older than every stored meeting: one that fell off the stored list.
    QTest::newRow("empty, and only an older recording") << "empty" << false << false;
}

void tst_MeetingCrashRecovery::unreadableInProgress()
{
    QFETCH(QString, content);
    QFETCH(bool, recordingNewer);
    QFETCH(bool, adopted);

    ViewModelTestFolder folder;
    VoiceStorageService storage(folder.store());
    const MeetingSession stored = summarizedMeeting();
    storage.saveMeetings({stored});
    // A meeting long gone from the stored list left its recording: never
    // taken, never removed.
    const QString fallenOff = makeRecording(folder.store(), 1.0, {}, QStringLiteral("meeting-20200101-090000-a1b2c3.wav"));
    const QDateTime startedAt = recordingNewer ? QDateTime::currentDateTime().addSecs(-30)
                                               : stored.startedAt.addSecs(-3600);
    const QString wav = makeRecording(folder.store(), 3.0, {},
                                      QStringLiteral("meeting-")
                                          + startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                          + QStringLiteral("-d4e5f6.wav"));

    MeetingSession lost = meetingNamed(QStringLiteral("Lost"));
    lost.audioFilePath = wav;
    leaveInProgress(folder.store(), lost, QStringLiteral("dead"));
    const QString path = folder.store() + u'/' + inProgressName;
    QByteArray bytes = zidiReadFile(path);
    if (content == u"cut short")
        bytes.truncate(bytes.indexOf("\"endedAt\""));
    else if (content == u"empty")
        bytes.clear();
    else
        bytes = "\x7f\x45garbage";
    zidiWriteFile(path, bytes);

    const auto model = launchOver(folder);
    const auto expected = [&] {
        MeetingSession meeting;
        meeting.title = QStringLiteral("Meeting · ")
                        + QLocale::system().toString(startedAt, QStringLiteral("dd MMM HH:mm"));
        meeting.startedAt = QDateTime::fromString(startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                                  QStringLiteral("yyyyMMdd-HHmmss"));
        meeting.endedAt = meeting.startedAt.addSecs(3);
        meeting.audioFilePath = wav;
        return meeting;
    }();
    if (adopted) {
        QTRY_COMPARE(model->meetings().size(), 2);
        MeetingSession found = model->meetings().constFirst();
        QCOMPARE(found.title, expected.title);
        QCOMPARE(found.startedAt, expected.startedAt);
        QCOMPARE(found.durationSeconds(), 3.0);
        QCOMPARE(found.audioFilePath, expected.audioFilePath);
        QVERIFY(found.segments.isEmpty());
        QTRY_VERIFY(!VoiceStorageService(folder.store()).loadMeetings().constFirst().summaryMarkdown.isEmpty());
    } else {
        // No sign of its adoption comes: the sweep's answer is waited for
        // through the log.
        QTRY_VERIFY(std::ranges::any_of(folder.logger.recentEntries(50), [](const ZidiLogEntry &entry) {
            return entry.message.contains(QStringLiteral("no recording of it was found"));
        }));
        QCOMPARE(model->meetings().size(), 1);
    }
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QCOMPARE(VoiceStorageService(folder.store()).loadMeetings().size(), adopted ? 2 : 1);
    // The unreadable file is kept aside as it was; no recording is lost.
    QTRY_VERIFY(!QFile::exists(path));
    const QStringList aside = filesIn(folder.store(), inProgressName + QStringLiteral(".unreadable-*"));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(zidiReadFile(folder.store() + u'/' + aside.constFirst()), bytes);
    QVERIFY(QFile::exists(wav));
    QVERIFY(QFile::exists(fallenOff));

    // Found once only.
    QCOMPARE(launchOver(folder)->meetings().size(), adopted ? 2 : 1);
}

void tst_MeetingCrashRecovery::killedBeforeTheSummary_data()
{
    QTest::addColumn<QString>("mode"); // of meeting_recorder_child
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("deleted"); // by the user before the kill
    QTest::newRow("stored by a launch's recovery") << QStringLiteral("launch") << QByteArray("launched") << false;
    QTest::newRow("stored by a stop") << QStringLiteral("stopped") << QByteArray("stopped") << false;
    QTest::newRow("stored by a stop, then deleted") << QStringLiteral("stopped") << QByteArray("stopped") << true;
}

// A meeting stored without its summary (the AI never answers) when its
// process is killed: the file that says so is still there, and the next
// launch finishes the meeting, once; unless the user deleted it meanwhile.
void tst_MeetingCrashRecovery::killedBeforeTheSummary()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, said);
    QFETCH(bool, deleted);
    ViewModelTestFolder folder;
    ZidiLocalHttpServer chat;
    QVERIFY(chat.listen());
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    useHeldAISummary(settings, chat);
    VoiceStorageService storage(folder.store());
    storage.saveSettings(settings);
    if (mode == u"launch")
        leaveInProgress(folder.store(), meetingNamed(QStringLiteral("Unfinished")), QStringLiteral("dead"));

    QProcess child;
    QVERIFY(startChild(child, folder, mode, said));
    QTRY_VERIFY_WITH_TIMEOUT(!chat.requests().isEmpty(), 15000);
    if (deleted) {
        // The user deletes it while its summary is still being made: it
        // stays deleted whenever the app ends.
        child.write("delete\n");
        QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetings().isEmpty(), 15000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!storage.loadMeetingInProgress());
        QVERIFY(launchOver(folder)->meetings().isEmpty());
        return;
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(storage.loadMeetings().size(), 1);
    const MeetingSession unfinished = storage.loadMeetings().constFirst();
    QVERIFY(!unfinished.segments.isEmpty());
    QVERIFY(unfinished.summaryMarkdown.isEmpty());
    QCOMPARE(storage.loadMeetingInProgress().value_or(MeetingSession()).id, unfinished.id);

    settings.enableAIPolish = false;
    storage.saveSettings(settings);
    const auto model = launchOver(folder);
    QCOMPARE(model->meetings().size(), 1);
    QTRY_COMPARE(VoiceStorageService(folder.store()).loadMeetings().constFirst().summaryMarkdown,
                 offlineSummary(unfinished));
    QTRY_VERIFY(!storage.loadMeetingInProgress());
    QCOMPARE(storage.loadMeetings().size(), 1);
    QCOMPARE(launchOver(folder)->meetings().size(), 1);
}

void tst_MeetingCrashRecovery::unwritableFolder_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("failure");

    QTest::newRow("English") << ZidiLanguage(ZidiLanguage::en) << "The meetings could not be saved to disk. Trying again…";
    QTest::newRow("Turkish") << ZidiLanguage(ZidiLanguage::tr) << "Toplantılar diske kaydedilemedi. Yeniden deneniyor…";
}

void tst_MeetingCrashRecovery::unwritableFolder()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, failure);

    ZidiSmallDisk disk(8 * 1024 * 1024);
    if (!disk.isValid())
        QSKIP("no private mount namespace for a read-only folder here");
    ViewModelTestFolder folder;
    // The data folder on a disk of its own; the recordings go on elsewhere.
    const QString store = disk.filePath(QStringLiteral("store"));
    const QString recordings = folder.environment.root() + QStringLiteral("/recordings");
    QVERIFY(QDir().mkpath(store) && QDir().mkpath(recordings));
    QVERIFY(QFile::link(recordings, store + QStringLiteral("/recordings")));
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.captureSystemAudioInMeetings = false;
    VoiceStorageService(store).saveSettings(settings);
    VoiceStorageService(store).saveDictionary({});

    ZidiFakeClock clock;
    auto session = std::make_shared<ScriptedLiveSession>();
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(store);
    services.clock = &clock;
    services.makeLiveSession = [session] { return std::shared_ptr<LiveSpeechSession>(session); };
    const auto model = launchOver(folder, std::move(services));
    model->setLanguage(language);
    const auto say = [&](const QString &text) {
        session->partial(text);
        QCoreApplication::sendPostedEvents();
    };
    model->startMeeting(QStringLiteral("Budget review"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 10000);
    VoiceStorageService storage(store);
    clock.advance(1.0);
    say(QStringLiteral("We ship the release on Monday."));
    clock.advance(3.0);
    QCOMPARE(storage.loadMeetingInProgress().value_or(MeetingSession()).segments.size(), 1);

    QVERIFY(disk.makeReadOnly());
    say(QStringLiteral("We ship the release on Monday. Then we check the budget together."));
    QCOMPARE(model->activeMeeting()->segments.size(), 2);
    clock.advance(3.0);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(model->toastIsError());
    clock.advance(4.0); // the message goes; the failing saves go on quietly

    // The stop cannot store it: said so, not passed off as stored.
    model->stopMeeting();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(model->toastIsError());
    QCOMPARE(model->meetings().size(), 1);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QVERIFY(storage.loadMeetings().isEmpty());
    // What the last save before the failure wrote is still there for a
    // later launch.
    QCOMPARE(texts(storage.loadMeetingInProgress().value_or(MeetingSession())),
             QStringList{QStringLiteral("me: We ship the release on Monday.")});
    clock.advance(10.0);
    QVERIFY(storage.loadMeetings().isEmpty());

    // Once the folder can be written again, the whole meeting is stored.
    QVERIFY(disk.makeWritable());
    clock.advance(5.0);
    const QList<MeetingSession> stored = storage.loadMeetings();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(texts(stored.constFirst()), (QStringList{QStringLiteral("me: We ship the release on Monday."),
                                                      QStringLiteral("me: Then we check the budget together.")}));
    QCOMPARE(stored.constFirst().summaryMarkdown, offlineSummary(stored.constFirst()));
    QVERIFY(!storage.loadMeetingInProgress());
    QVERIFY(QFile::exists(*stored.constFirst().audioFilePath));
}

void tst_MeetingCrashRecovery::killedDictation_data()
{
    QTest::addColumn<bool>("withoutTheLock");

    QTest::newRow("recorded in the recordings folder") << false;
    // A dangling link in the lock file's place: recorded where copies
    // without the lock record, removed by the next launch that holds it.
    QTest::newRow("recorded without the lock") << true;
}

void tst_MeetingCrashRecovery::killedDictation()
{
    QFETCH(bool, withoutTheLock);

    ViewModelTestFolder folder;
    const VoiceStorageService storage(folder.store());
    const QString recordings = withoutTheLock ? storage.recordingsWithoutLockDirectory() : storage.recordingsDirectory();
    // A meeting recording no meeting refers to is never removed.
    QString meetingRecording =
        makeRecording(folder.store(), 1.0, {}, QStringLiteral("meeting-20200101-090000-a1b2c3.wav"));
    const QString lockFile = folder.store() + u'/' + ZidiInstanceLock::fileName();
    if (withoutTheLock) {
        QVERIFY(QDir().mkpath(recordings));
        const QString moved = recordings + u'/' + QFileInfo(meetingRecording).fileName();
        QVERIFY(QFile::rename(meetingRecording, moved));
        meetingRecording = moved;
        QVERIFY(QFile::link(folder.environment.root() + QStringLiteral("/gone"), lockFile));
    }

    QProcess dictation;
    QVERIFY(startChild(dictation, folder, QStringLiteral("dictation"), "recording", withoutTheLock));
    QCOMPARE(filesIn(recordings, QStringLiteral("dictation-*.wav")).size(), 1);
    const QString wav = recordings + u'/' + filesIn(recordings, QStringLiteral("dictation-*.wav")).constFirst();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44, 10000);

    // A launch meanwhile leaves the dictation being recorded alone.
    QVERIFY(AudioWavWriter::isBeingWritten(wav));
    const VoiceStorageService::RecordingSweep sweep = VoiceStorageService::sweepRecordings(
        recordings, {}, QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(sweep.removedDictations, 0);
    QVERIFY(QFile::exists(wav));
    QCOMPARE(sweep.unreferencedMeetings.size(), 1);
    QCOMPARE(sweep.unreferencedMeetings.constFirst().path, meetingRecording);
    QCOMPARE(sweep.unreferencedMeetings.constFirst().seconds, 1.0);

    ::kill(pid_t(dictation.processId()), SIGKILL);
    QVERIFY(dictation.waitForFinished(10000));
    QVERIFY(QFile::exists(wav));
    QVERIFY(!AudioWavWriter::isBeingWritten(wav));

    // The next launch removes what no dictation will ever finish.
    QFile::remove(lockFile);
    const auto model = launchOver(folder);
    QTRY_VERIFY(!QFile::exists(wav));
    QVERIFY(QFile::exists(meetingRecording));
    QVERIFY(model->meetings().isEmpty());
}

void tst_MeetingCrashRecovery::recordedWithoutTheLock_data()
{
    QTest::addColumn<QString>("mode"); // of meeting_recorder_child
    // How the recorder ends: killed, quit, or quit once the lock came free,
    // the meeting was deleted, or another copy took the lock.
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("meetings"); // stored afterwards

    QTest::newRow("killed mid-meeting") << "meeting" << "kill" << 1;
    QTest::newRow("quit mid-meeting") << "meeting" << "quit" << 1;
    QTest::newRow("stopped, then the lock comes free while it runs") << "stopped" << "lock freed" << 1;
    QTest::newRow("stopped and deleted before it had the lock") << "stopped" << "delete" << 0;
    // It is told, as at launch, and keeps its meeting whole beside the
    // recording for the next launch that holds the folder.
    QTest::newRow("another copy took the lock mid-meeting") << "meeting" << "taken" << 1;
}

// A copy that cannot take the data folder's lock (a dangling link in the
// lock file's place) records into the data folder's own folder for that,
// which no other copy lists, and keeps its meeting beside the recording
// there; a launch meanwhile leaves both to it. The recording joins the
// recordings folder with its meeting once the lock is held: by that copy
// when the lock comes free while it runs, else by the next launch, once,
// also after a logout emptied the runtime folder.
// What the copy deleted is gone from both folders; what a copy told that
// another holds the folder recorded waits, text and recording together,
// for the launch after the other copy.
void tst_MeetingCrashRecovery::recordedWithoutTheLock()
{
    QFETCH(QString, mode);
    QFETCH(QString, end);
    QFETCH(int, meetings);

    ViewModelTestFolder folder;
    QVERIFY(QDir().mkpath(folder.store()));
    const QString lockFile = folder.store() + u'/' + ZidiInstanceLock::fileName();
    QVERIFY(QFile::link(folder.environment.root() + QStringLiteral("/gone"), lockFile));
    VoiceStorageService storage(folder.store());
    const QString runtime = storage.recordingsWithoutLockDirectory();
    const QString inProgressPath = folder.store() + u'/' + inProgressName;
    QProcess recorder;
    QVERIFY(startChild(recorder, folder, mode, mode.toUtf8() == "stopped" ? "stopped" : "recording", true));

    const auto keptInRuntime = [&storage] {
        const QList<VoiceStorageService::MeetingWithoutLock> kept = storage.meetingsWithoutLock();
        return kept.size() == 1 ? kept.constFirst().content.meeting.value_or(MeetingSession()) : MeetingSession();
    };
    QTRY_COMPARE_WITH_TIMEOUT(keptInRuntime().segments.size(), 3, 30000);
    const MeetingSession kept = keptInRuntime();
    const QString wav = kept.audioFilePath.value_or(QString());
    QCOMPARE(QFileInfo(wav).path(), runtime);
    QVERIFY(QFile::exists(wav));
    QVERIFY(!QFile::exists(folder.store() + QStringLiteral("/meetings.json")));
    QVERIFY(!QFile::exists(inProgressPath));

    // Another copy's launch (this process, free to write the folder, but
    // holding no lock) leaves the meeting and its recording to the copy that
    // keeps them; what it writes in the folder does not keep the recorder
    // from storing its meeting once it holds the lock.
    {
        const auto second = launchOver(folder);
        QVERIFY(second->meetings().isEmpty());
    }
    QCOMPARE(recorder.state(), QProcess::Running);
    QVERIFY(QFile::exists(wav));
    QCOMPARE(keptInRuntime().id, kept.id);
    QVERIFY(storage.loadMeetings().isEmpty());
    QVERIFY(!QFile::exists(inProgressPath));

    const QString recording = storage.recordingsDirectory() + u'/' + QFileInfo(wav).fileName();
    std::optional<ZidiInstanceLock> other;
    if (end == u"kill") {
        ::kill(pid_t(recorder.processId()), SIGKILL);
    } else {
        if (end == u"lock freed") {
            QVERIFY(QFile::remove(lockFile));
            // Its retry takes the lock and stores the meeting, the
            // recording beside it in the recordings folder.
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadMeetings().value(0).audioFilePath, std::optional(recording), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetings().constFirst().summaryMarkdown.isEmpty(), 30000);
            QTRY_VERIFY(storage.meetingsWithoutLock().isEmpty());
            QVERIFY(!QFile::exists(wav));
        } else if (end == u"delete") {
            recorder.write("delete\n");
            QTRY_VERIFY(!QFile::exists(wav));
            QVERIFY(storage.meetingsWithoutLock().isEmpty());
        } else if (end == u"taken") {
            // Held still while the lock file goes and the other copy takes
            // it: else the recorder, which sees the folder change, may take
            // it first, and rightly keep it.
            QCOMPARE(::kill(pid_t(recorder.processId()), SIGSTOP), 0);
            QVERIFY(QFile::remove(lockFile));
            other.emplace(folder.store());
            const ZidiInstanceLock::State taken = other->acquire();
            QCOMPARE(::kill(pid_t(recorder.processId()), SIGCONT), 0);
            QCOMPARE(taken, ZidiInstanceLock::State::held);
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += recorder.readAllStandardOutput()).contains("held elsewhere\n"), 30000);
        }
        recorder.write("quit\n");
    }
    QVERIFY(recorder.waitForFinished(30000));
    if (end == u"taken") {
        // Kept whole as it stopped, beside its recording; the other copy
        // ends before the next launch.
        QCOMPARE(keptInRuntime().id, kept.id);
        QCOMPARE(texts(keptInRuntime()), texts(kept));
        QVERIFY(QFile::exists(wav));
        other.reset();
    }
    // A logout meanwhile empties the runtime folder: nothing recorded
    // without the lock was kept there while the data folder took files.
    const QString sessionFolder = ZidiPaths::runtimeDirectory() + QStringLiteral("/VozoZodod-recordings");
    QVERIFY(!QDir(sessionFolder).exists() || QDir(sessionFolder).removeRecursively());
    if (!other)
        QFile::remove(lockFile);

    const auto model = launchOver(folder);
    QCOMPARE(model->meetings().size(), meetings);
    if (meetings > 0) {
        const MeetingSession &meeting = model->meetings().constFirst();
        QCOMPARE(meeting.id, kept.id);
        QCOMPARE(meeting.title, QStringLiteral("Release planning"));
        QCOMPARE(texts(meeting), (QStringList{QStringLiteral("me: We ship the release on Monday."),
                                              QStringLiteral("me: Then we."), QStringLiteral("me: check the budget")}));
        QCOMPARE(meeting.audioFilePath, std::optional(recording));
        // A recording a player opens.
        QVERIFY(ZidiSpeechFixtures::readWav(recording));
        QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetings().value(0).summaryMarkdown.isEmpty(), 15000);
        QCOMPARE(storage.loadMeetings().constFirst().audioFilePath, std::optional(recording));
    } else {
        QVERIFY(!QFile::exists(recording));
        QVERIFY(!QFile::exists(wav));
    }
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QTRY_VERIFY(!QFile::exists(inProgressPath));
    // No recording is left without its meeting, nor a meeting without its recording.
    QTRY_COMPARE(QDir(runtime).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Found once only, and all there after another logout.
    QVERIFY(!QDir(sessionFolder).exists() || QDir(sessionFolder).removeRecursively());
    const auto relaunched = launchOver(folder);
    QCOMPARE(relaunched->meetings().size(), meetings);
    if (meetings > 0)
        QVERIFY(QFile::exists(recording));
}

QTEST_MAIN(tst_MeetingCrashRecovery)
#include "tst_MeetingCrashRecovery.moc"
