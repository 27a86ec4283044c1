// Saves of the history, the dictionary, the settings and the meetings that
// do not reach the disk (the data folder made read-only, or full): the change stays in
// memory, an error toast says what could not be saved and comes back while
// it lasts, no success is told meanwhile, the save is tried again every few
// seconds and once more at quit, and once the folder takes writes again the
// change is there at the next launch. In process with a fake clock, and on
// a view model in a process of its own (meeting_recorder_child) with a real
// dictation on the sound server.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiSmallDisk.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

QString failureText(const QString &file, ZidiLanguage language)
{
    const bool turkish = language == ZidiLanguage::tr;
    if (file == u"meetings.json")
        return turkish ? QStringLiteral("Toplantılar diske kaydedilemedi. Yeniden deneniyor…")
                       : QStringLiteral("The meetings could not be saved to disk. Trying again…");
    if (file == u"history.json")
        return turkish ? QStringLiteral("Dikte geçmişi diske kaydedilemedi. Yeniden deneniyor…")
                       : QStringLiteral("The dictation history could not be saved to disk. Trying again…");
    if (file == u"dictionary.json")
        return turkish ? QStringLiteral("Sözlük diske kaydedilemedi. Yeniden deneniyor…")
                       : QStringLiteral("The dictionary could not be saved to disk. Trying again…");
    return turkish ? QStringLiteral("Ayarlar diske kaydedilemedi. Yeniden deneniyor…")
                   : QStringLiteral("The settings could not be saved to disk. Trying again…");
}

// The data folder on a small disk of its own, to make read-only or fill up
// and mend again. Recordings and the log live elsewhere: a file kept open
// for writing keeps a disk from going read-only.
class BreakableStore
{
public:
    explicit BreakableStore(const QString &elsewhere) : m_disk(1024 * 1024)
    {
        if (!m_disk.isValid())
            return;
        const QString recordings = elsewhere + QStringLiteral("/recordings");
        const QString logs = elsewhere + QStringLiteral("/logs");
        m_ready = QDir().mkpath(path()) && QDir().mkpath(recordings) && QDir().mkpath(logs)
            && QFile::link(recordings, path() + QStringLiteral("/recordings"))
            && QFile::link(logs, path() + QStringLiteral("/logs"));
    }

    bool isValid() const { return m_ready; }
    QString path() const { return m_disk.filePath(QStringLiteral("store")); }
    QString file(const QString &name) const { return path() + u'/' + name; }
    // "read-only" or "full".
    bool breakAs(const QString &how) { return how == u"full" ? m_disk.fill() : m_disk.makeReadOnly(); }
    bool mend(const QString &how)
    {
        return how == u"full" ? QFile::remove(m_disk.filePath(QStringLiteral("filler"))) : m_disk.makeWritable();
    }

private:
    ZidiSmallDisk m_disk;
    bool m_ready = false;
};

DictationHistoryItem historyItem(const QString &text)
{
    DictationHistoryItem item;
    item.id = QUuid::createUuid();
    item.timestamp = QDateTime::currentDateTime();
    item.rawText = text;
    item.finalText = text;
    item.durationSeconds = 2.0;
    item.language = VoiceLanguageMode::english;
    return item;
}

// A stopped meeting as stored, with one sentence and no summary yet.
MeetingSession releasePlanning()
{
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Release planning");
    meeting.startedAt = QDateTime::currentDateTime().addSecs(-600);
    meeting.endedAt = meeting.startedAt.addSecs(60);
    meeting.segments.append({QUuid::createUuid(), 0.5, 3.0, MeetingSpeaker::me,
                             QStringLiteral("We ship the release on Monday.")});
    return meeting;
}

// What a meeting save that works tells; never shown while it failed.
const QStringList meetingSaveSuccesses{QStringLiteral("Offline meeting summary generated."),
                                       QStringLiteral("Çevrimdışı toplantı özeti oluşturuldu."),
                                       QStringLiteral("Meeting summarized with AI."),
                                       QStringLiteral("Toplantı AI ile özetlendi.")};

// What a launch shows of a stored file, as text to compare.
QString shownAfterLaunch(const VoiceStudioViewModel &model, const QString &file)
{
    QStringList lines;
    if (file == u"meetings.json") {
        lines.append(QString::number(model.meetings().size()) + QStringLiteral(" meetings"));
        for (const MeetingSession &meeting : model.meetings()) {
            QStringList said;
            for (const MeetingTranscriptSegment &segment : meeting.segments)
                said.append(segment.text);
            lines.append(meeting.title + QStringLiteral(": ") + said.join(u' ')
                         + (meeting.summaryMarkdown.isEmpty() ? QString() : QStringLiteral(" (summarized)")));
        }
    } else if (file == u"history.json") {
        for (const DictationHistoryItem &item : model.history())
            lines.append(item.finalText);
    } else if (file == u"dictionary.json") {
        for (const DictionaryReplacement &entry : model.dictionary())
            lines.append(entry.spokenPattern + u'=' + entry.replacement);
    } else {
        const VoiceSettings &settings = model.settings();
        lines << (settings.removeFillers ? QStringLiteral("removeFillers=on") : QStringLiteral("removeFillers=off"))
              << QStringLiteral("model=") + settings.whisperModelPath << QStringLiteral("ai=") + settings.aiConfig.model;
    }
    return lines.join(u'\n');
}

// Ends the test program when the work it guards has not ended long after
// any wait of its own would have: a test of something that must never wait
// (a pipe at a path the app reads) then fails rather than hanging the suite.
class HangGuard
{
public:
    explicit HangGuard(const char *what)
        : m_thread([this, what] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::minutes(3), [this] { return m_finished; }))
                qFatal("%s: still waiting after three minutes", what);
        })
    {
    }
    ~HangGuard()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace

class tst_FailedSaves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeWhileUnwritable_data();
    void changeWhileUnwritable();
    void meetingSaveWhileUnwritable_data();
    void meetingSaveWhileUnwritable();
    void oneSentenceNamesEverythingUnsaved_data();
    void oneSentenceNamesEverythingUnsaved();
    void quitTriesOnceMore_data();
    void quitTriesOnceMore();
    void lockNotTakenHoldsSavesBack_data();
    void lockNotTakenHoldsSavesBack();
    void inAProcessOfItsOwn_data();
    void inAProcessOfItsOwn();
    void readOnlyAtLaunch_data();
    void readOnlyAtLaunch();

private:
    std::unique_ptr<VoiceStudioViewModel> launchOver(const QString &store, ViewModelTestFolder &folder,
                                                     LiveSpeechSessionFactory makeLiveSession = {});

    ZidiFakeClock m_clock;
};

std::unique_ptr<VoiceStudioViewModel> tst_FailedSaves::launchOver(const QString &store, ViewModelTestFolder &folder,
                                                                  LiveSpeechSessionFactory makeLiveSession)
{
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(store);
    services.makeLiveSession = std::move(makeLiveSession);
    services.logger = &folder.logger;
    services.telemetry = &folder.telemetry;
    services.clock = &m_clock;
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

void tst_FailedSaves::changeWhileUnwritable_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("disk"); // read-only, full
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("file");
    // What the change says when it is stored; empty when it says nothing.
    QTest::addColumn<QString>("success");

    const ZidiLanguage en(ZidiLanguage::en);
    const ZidiLanguage tr(ZidiLanguage::tr);
    QTest::newRow("history item deleted, read-only") << "delete item" << "read-only" << en << "history.json" << "";
    QTest::newRow("history cleared, full, Turkish")
        << "clear history" << "full" << tr << "history.json" << "Dikte geçmişi temizlendi.";
    QTest::newRow("dictionary rule added, read-only")
        << "add rule" << "read-only" << en << "dictionary.json" << "Dictionary rule added.";
    QTest::newRow("dictionary rule deleted, full") << "delete rule" << "full" << en << "dictionary.json" << "";
    QTest::newRow("dictionary reset, read-only, Turkish")
        << "reset dictionary" << "read-only" << tr << "dictionary.json" << "Varsayılan teknik sözlük geri yüklendi.";
    QTest::newRow("setting changed, full") << "setting" << "full" << en << "settings.json" << "";
    QTest::newRow("AI model changed, read-only, Turkish") << "AI model" << "read-only" << tr << "settings.json" << "";
    QTest::newRow("whisper model chosen, full")
        << "whisper model" << "full" << en << "settings.json" << "Whisper model configured.";
}

void tst_FailedSaves::changeWhileUnwritable()
{
    QFETCH(QString, change);
    QFETCH(QString, disk);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, file);
    QFETCH(QString, success);

    ViewModelTestFolder folder;
    BreakableStore store(folder.environment.root());
    if (!store.isValid())
        QSKIP("no private mount namespace for a small disk here");
    const QString modelFile = folder.environment.root() + QStringLiteral("/ggml-base.en.bin");
    zidiWriteFile(modelFile, "model");
    {
        VoiceStorageService seed(store.path());
        QVERIFY(seed.saveHistory({historyItem(QStringLiteral("Budget first.")), historyItem(QStringLiteral("Then lunch."))}));
        QList<DictionaryReplacement> rules = DictionaryReplacement::defaultTechnicalEntries();
        rules.prepend({QUuid::createUuid(), QStringLiteral("kube cuttle"), QStringLiteral("kubectl"), false});
        QVERIFY(seed.saveDictionary(rules));
        QVERIFY(seed.saveSettings(VoiceSettings::defaults()));
    }
    const auto model = launchOver(store.path(), folder);
    model->setLanguage(language);
    QStringList toasts;
    connect(model.get(), &VoiceStudioViewModel::toastMessageChanged, model.get(),
            [&] { toasts.append(model->toastMessage().value_or(QString())); });
    const QByteArray before = zidiReadFile(store.file(file));

    QVERIFY(store.breakAs(disk));
    if (change == u"delete item") {
        model->deleteHistoryItem(model->history().constFirst());
    } else if (change == u"clear history") {
        model->clearHistory();
    } else if (change == u"add rule") {
        model->addDictionaryEntry(QStringLiteral("jay son"), QStringLiteral("JSON"), false);
    } else if (change == u"delete rule") {
        model->deleteDictionaryEntry(model->dictionary().constFirst());
    } else if (change == u"reset dictionary") {
        model->resetDefaultDictionary();
    } else if (change == u"setting") {
        VoiceSettings settings = model->settings();
        settings.removeFillers = false;
        model->setSettings(settings);
        QVERIFY(!model->persistSettings());
    } else if (change == u"AI model") {
        ZidiAIConfig config = model->settings().aiConfig;
        config.model = QStringLiteral("qwen2.5:7b");
        model->updateAIConfig(config);
    } else {
        model->useWhisperModelFile(modelFile);
    }
    const QString changed = shownAfterLaunch(*model, file);
    QVERIFY(changed != shownAfterLaunch(*launchOver(store.path(), folder), file));

    // Told, not passed off as stored; the file is as it was.
    const QString failure = failureText(file, language);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(model->toastIsError());
    QCOMPARE(zidiReadFile(store.file(file)), before);

    // Still failing: the message stays, and comes back after another toast.
    m_clock.advance(VoiceStudioViewModel::toastSeconds + 2 * VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    model->showToast(QStringLiteral("Copied to clipboard."), false);
    m_clock.advance(VoiceStudioViewModel::toastSeconds);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(model->toastIsError());
    QCOMPARE(zidiReadFile(store.file(file)), before);
    QCOMPARE(shownAfterLaunch(*model, file), changed);

    // Written at the next try once the folder takes it; the message goes.
    QVERIFY(store.mend(disk));
    m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::nullopt);
    QVERIFY(zidiReadFile(store.file(file)) != before);
    if (!success.isEmpty())
        QVERIFY2(!toasts.contains(success), qPrintable(toasts.join(u'|')));
    QCOMPARE(shownAfterLaunch(*launchOver(store.path(), folder), file), changed);
    // Nothing was set aside or left half written.
    QCOMPARE(QDir(store.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("dictionary.json"), QStringLiteral("history.json"),
                          QStringLiteral("settings.json")}));
}

void tst_FailedSaves::meetingSaveWhileUnwritable_data()
{
    // "offline summary", "AI summary", "transcript filled" (the final text
    // fills a stopped meeting's empty transcript), "delete", "recovery" (a
    // meeting whose recorder was killed, stored by the next launch).
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<ZidiLanguage>("language");
    // What writes it once the folder takes it: "retry" or "quit".
    QTest::addColumn<QString>("writtenBy");

    const ZidiLanguage en(ZidiLanguage::en);
    const ZidiLanguage tr(ZidiLanguage::tr);
    QTest::newRow("offline summary, read-only") << "offline summary" << "read-only" << en << "retry";
    QTest::newRow("offline summary, full, Turkish") << "offline summary" << "full" << tr << "retry";
    QTest::newRow("AI summary, full") << "AI summary" << "full" << en << "retry";
    QTest::newRow("AI summary, read-only, Turkish, written at quit") << "AI summary" << "read-only" << tr << "quit";
    QTest::newRow("transcript filled after the stop, read-only") << "transcript filled" << "read-only" << en << "retry";
    QTest::newRow("transcript filled after the stop, full, Turkish, written at quit")
        << "transcript filled" << "full" << tr << "quit";
    QTest::newRow("meeting deleted, full") << "delete" << "full" << en << "retry";
    QTest::newRow("meeting deleted, read-only, Turkish") << "delete" << "read-only" << tr << "retry";
    QTest::newRow("killed meeting recovered at launch, read-only") << "recovery" << "read-only" << en << "retry";
    QTest::newRow("killed meeting recovered at launch, full, Turkish, written at quit")
        << "recovery" << "full" << tr << "quit";
}

void tst_FailedSaves::meetingSaveWhileUnwritable()
{
    QFETCH(QString, save);
    QFETCH(QString, disk);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, writtenBy);

    if (save == u"transcript filled" || save == u"recovery")
        ZIDI_REQUIRE_SERVICE("pulse");
    ViewModelTestFolder folder;
    BreakableStore store(folder.environment.root());
    if (!store.isValid())
        QSKIP("no private mount namespace for a small disk here");
    const QString meetingsFile = store.file(QStringLiteral("meetings.json"));
    const QString inProgressFile = store.file(QStringLiteral("meeting-in-progress.json"));
    // A deleted meeting's recording, which the list on disk names until the
    // list without it is written.
    QString recording;
    ZidiLocalHttpServer chat;
    {
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = false;
        if (save == u"AI summary") {
            QVERIFY(chat.listen());
            chat.enqueue(chatAnswer(QStringLiteral("## Summary\n- [ ] Ship on Monday")));
            settings.enableAIPolish = true;
            settings.aiConfig = ZidiAIConfig(ZidiAIProvider::ollamaLocal,
                                             chat.url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
        }
        VoiceStorageService seed(store.path());
        QVERIFY(seed.saveSettings(settings) && seed.saveDictionary({}));
        MeetingSession planning = releasePlanning();
        if (save == u"delete") {
            recording = seed.makeRecordingURL(QStringLiteral("meeting"));
            zidiWriteFile(recording, QByteArray(4096, '\0'));
            planning.audioFilePath = recording;
        }
        if (save != u"transcript filled" && save != u"recovery")
            QVERIFY(seed.saveMeetings({planning}));
    }
    if (save == u"recovery") {
        // Killed mid-meeting: its meeting is in the in-progress file only.
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(QStringLiteral(ZIDI_MEETING_RECORDER_CHILD), {store.path(), folder.telemetry.baseDirectory()});
        QVERIFY(recorder.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(
            VoiceStorageService(store.path()).loadMeetingInProgress().value_or(MeetingSession()).segments.size(), 3,
            30000);
        ::kill(pid_t(recorder.processId()), SIGKILL);
        QVERIFY(recorder.waitForFinished(10000));
    }

    // The recogniser of a meeting recorded here keeps its final text back.
    auto session = std::make_shared<ScriptedLiveSession>();
    session->holdFinal = true;
    session->finalText = QStringLiteral("We ship the release on Monday.");
    const auto makeSession = [session] { return std::shared_ptr<LiveSpeechSession>(session); };
    std::unique_ptr<VoiceStudioViewModel> model;
    QStringList toasts;
    const auto launch = [&] {
        model = launchOver(store.path(), folder, makeSession);
        model->setLanguage(language);
        connect(model.get(), &VoiceStudioViewModel::toastMessageChanged, model.get(),
                [&] { toasts.append(model->toastMessage().value_or(QString())); });
    };
    QByteArray before;
    if (save == u"recovery") {
        before = zidiReadFile(meetingsFile);
        QVERIFY(store.breakAs(disk));
        launch();
    } else {
        launch();
        if (save == u"transcript filled") {
            model->startMeeting(QStringLiteral("Release planning"));
            QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
            model->stopMeeting();
            QTRY_VERIFY_WITH_TIMEOUT(!model->isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
            QVERIFY(QFile::exists(meetingsFile));
        }
        before = zidiReadFile(meetingsFile);
        QVERIFY(store.breakAs(disk));
        if (save == u"offline summary" || save == u"AI summary") {
            model->summarizeMeeting(model->meetings().constFirst().id);
            if (save == u"AI summary") {
                QTRY_COMPARE(chat.requests().size(), 1);
                chat.releaseHeld();
            }
        } else if (save == u"transcript filled") {
            session->releaseFinal();
        } else {
            model->deleteMeeting(model->meetings().constFirst());
        }
    }
    // The change is made in memory and shown.
    QTRY_VERIFY_WITH_TIMEOUT(save == u"delete" ? model->meetings().isEmpty()
                                               : !model->meetings().constFirst().summaryMarkdown.isEmpty(),
                             30000);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    if (save == u"AI summary")
        QCOMPARE(model->meetings().constFirst().summaryMarkdown, QStringLiteral("## Summary\n- [ ] Ship on Monday"));
    if (save == u"transcript filled")
        QCOMPARE(model->meetings().constFirst().segments.size(), 1);
    const QString changed = shownAfterLaunch(*model, QStringLiteral("meetings.json"));

    // Told, not passed off as stored; the file is as it was.
    const QString failure = failureText(QStringLiteral("meetings.json"), language);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(model->toastIsError());
    QCOMPARE(zidiReadFile(meetingsFile), before);
    if (!recording.isEmpty())
        QVERIFY(QFile::exists(recording));

    // Still failing: the message stays, the file too.
    m_clock.advance(VoiceStudioViewModel::toastSeconds + 2 * VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QCOMPARE(zidiReadFile(meetingsFile), before);
    QCOMPARE(shownAfterLaunch(*model, QStringLiteral("meetings.json")), changed);

    // Written at the next try (or the quit's) once the folder takes it; the
    // message goes, and so does a meeting's in-progress file once its
    // summary is stored.
    QVERIFY(store.mend(disk));
    if (writtenBy == u"quit")
        model->shutdown();
    else
        m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::nullopt);
    QVERIFY(zidiReadFile(meetingsFile) != before);
    for (const QString &success : meetingSaveSuccesses)
        QVERIFY2(!toasts.contains(success), qPrintable(toasts.join(u'|')));
    QVERIFY(!QFile::exists(inProgressFile));
    if (!recording.isEmpty())
        QVERIFY(!QFile::exists(recording));
    model.reset();
    QCOMPARE(shownAfterLaunch(*launchOver(store.path(), folder), QStringLiteral("meetings.json")), changed);
}

void tst_FailedSaves::oneSentenceNamesEverythingUnsaved_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("twoFailures");

    QTest::newRow("English") << ZidiLanguage(ZidiLanguage::en)
                             << "The dictation history, the dictionary and the settings could not be saved to disk. "
                                "Trying again…"
                             << "The dictation history and the dictionary could not be saved to disk. Trying again…";
    QTest::newRow("Turkish") << ZidiLanguage(ZidiLanguage::tr)
                             << "Dikte geçmişi, sözlük ve ayarlar diske kaydedilemedi. Yeniden deneniyor…"
                             << "Dikte geçmişi ve sözlük diske kaydedilemedi. Yeniden deneniyor…";
}

void tst_FailedSaves::oneSentenceNamesEverythingUnsaved()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, failure);
    QFETCH(QString, twoFailures);

    ViewModelTestFolder folder;
    BreakableStore store(folder.environment.root());
    if (!store.isValid())
        QSKIP("no private mount namespace for a small disk here");
    const auto model = launchOver(store.path(), folder);
    model->setLanguage(language);

    // Nothing was saved before: the folder holds no file yet.
    QVERIFY(store.breakAs(QStringLiteral("read-only")));
    model->clearHistory();
    model->addDictionaryEntry(QStringLiteral("jay son"), QStringLiteral("JSON"), false);
    QCOMPARE(model->toastMessage(), std::optional(twoFailures));
    model->persistSettings();
    QCOMPARE(model->toastMessage(), std::optional(failure));

    // The shown message follows the interface language.
    const ZidiLanguage other(language == ZidiLanguage::en ? ZidiLanguage::tr : ZidiLanguage::en);
    model->setLanguage(other);
    QVERIFY(model->toastMessage() != std::optional(failure));
    QVERIFY(model->toastMessage()->endsWith(other == ZidiLanguage::tr ? QStringLiteral("Yeniden deneniyor…")
                                                                      : QStringLiteral("Trying again…")));
    model->setLanguage(language);
    QCOMPARE(model->toastMessage(), std::optional(failure));

    // One try writes all three.
    QVERIFY(store.mend(QStringLiteral("read-only")));
    m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::nullopt);
    const auto relaunched = launchOver(store.path(), folder);
    QCOMPARE(relaunched->dictionary().constFirst().replacement, QStringLiteral("JSON"));
    QVERIFY(QFile::exists(store.file(QStringLiteral("history.json"))));
    QVERIFY(QFile::exists(store.file(QStringLiteral("settings.json"))));
}

void tst_FailedSaves::quitTriesOnceMore_data()
{
    QTest::addColumn<bool>("mendedBeforeQuit");

    QTest::newRow("the folder takes writes again before the next try") << true;
    QTest::newRow("the folder stays unwritable") << false;
}

void tst_FailedSaves::quitTriesOnceMore()
{
    QFETCH(bool, mendedBeforeQuit);

    ViewModelTestFolder folder;
    BreakableStore store(folder.environment.root());
    if (!store.isValid())
        QSKIP("no private mount namespace for a small disk here");
    const auto model = launchOver(store.path(), folder);
    QVERIFY(store.breakAs(QStringLiteral("full")));
    model->addDictionaryEntry(QStringLiteral("jay son"), QStringLiteral("JSON"), false);
    if (mendedBeforeQuit)
        QVERIFY(store.mend(QStringLiteral("full")));
    model->shutdown();

    // What the quit could not write is not shown as stored at the next launch.
    const QList<DictionaryReplacement> found = launchOver(store.path(), folder)->dictionary();
    const bool stored = std::ranges::any_of(found, [](const DictionaryReplacement &entry) {
        return entry.replacement == u"JSON";
    });
    QCOMPARE(stored, mendedBeforeQuit);
    const QList<ZidiLogEntry> log = folder.logger.recentEntries(20);
    QCOMPARE(std::ranges::any_of(log,
                                 [](const ZidiLogEntry &entry) {
                                     return entry.message.contains(QStringLiteral("Quitting with the dictionary not saved"));
                                 }),
             !mendedBeforeQuit);
}

void tst_FailedSaves::lockNotTakenHoldsSavesBack_data()
{
    QTest::addColumn<QString>("trouble"); // what sits at the lock file's path
    QTest::addColumn<bool>("otherCopyFirst");
    QTest::addColumn<QString>("atMark"); // what sits at the mark's path: nothing, or no mark

    QTest::newRow("dangling link, then the lock is free") << "dangling link" << false << "";
    QTest::newRow("folder, then the lock is free") << "folder" << false << "";
    QTest::newRow("dangling link, then another copy takes the lock") << "dangling link" << true << "";
    for (const char *atMark : {"junk", "huge file", "link to a file of the user's", "pipe", "folder"})
        QTest::addRow("dangling link, %s at the mark, then the lock is free", atMark)
            << "dangling link" << false << QString::fromLatin1(atMark);
}

// A copy whose data folder lock could not be taken at launch: a change is
// told as unsaved and kept in memory, nothing reaches the folder, and the
// retry takes the lock as soon as it can and writes; when another copy
// took it first, the change is never written and the app is told. Junk, a
// link, a pipe or a folder at the mark's path is no other copy's mark: it
// neither holds the copy up nor is written through, and the change is
// written once the lock is free.
void tst_FailedSaves::lockNotTakenHoldsSavesBack()
{
    QFETCH(QString, trouble);
    QFETCH(bool, otherCopyFirst);
    QFETCH(QString, atMark);

    ViewModelTestFolder folder;
    const QString store = folder.store();
    QVERIFY(QDir().mkpath(store));
    const QString lockFile = store + u'/' + ZidiInstanceLock::fileName();
    if (trouble == u"dangling link")
        QVERIFY(QFile::link(folder.environment.root() + QStringLiteral("/gone"), lockFile));
    else
        QVERIFY(QDir().mkdir(lockFile));
    const QString mark = store + u'/' + ZidiInstanceLock::markFileName();
    const QString notes = folder.environment.root() + QStringLiteral("/notes.txt");
    const QByteArray notesContent = "Notes of my own.\n";
    zidiWriteFile(notes, notesContent);
    if (atMark == u"junk")
        zidiWriteFile(mark, "\x01 not a mark");
    else if (atMark == u"huge file")
        zidiWriteFile(mark, QByteArray(4 << 20, 'x'));
    else if (atMark == u"link to a file of the user's")
        QVERIFY(QFile::link(notes, mark));
    else if (atMark == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(mark).constData(), 0600), 0);
    else if (atMark == u"folder")
        QVERIFY(QDir().mkdir(mark));
    const HangGuard guard("the data folder's gate");
    ZidiInstanceLock lock(store);
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::unavailable);
    int toldHeldElsewhere = 0;
    ZidiDataFolderGate gate(lock, [&] { ++toldHeldElsewhere; });

    const auto model = launchOver(store, folder);
    model->addDictionaryEntry(QStringLiteral("jay son"), QStringLiteral("JSON"), false);
    const QString failure = failureText(QStringLiteral("dictionary.json"), ZidiLanguage::current());
    QCOMPARE(model->toastMessage(), std::optional(failure));
    m_clock.advance(2 * VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QStringList onlyTheLock{ZidiInstanceLock::fileName()};
    if (!atMark.isEmpty())
        onlyTheLock.prepend(ZidiInstanceLock::markFileName());
    QCOMPARE(QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), onlyTheLock);

    QVERIFY(QDir(store).remove(ZidiInstanceLock::fileName()) || QDir(store).rmdir(ZidiInstanceLock::fileName()));
    std::optional<ZidiInstanceLock> other;
    if (otherCopyFirst) {
        other.emplace(store);
        QCOMPARE(other->acquire(), ZidiInstanceLock::State::held);
    }
    m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    if (otherCopyFirst) {
        QTRY_COMPARE(toldHeldElsewhere, 1);
        QCOMPARE(model->toastMessage(), std::optional(failure));
        // The lock, and the mark the other copy left beside it.
        const QStringList othersLock{ZidiInstanceLock::markFileName(), ZidiInstanceLock::fileName()};
        QCOMPARE(QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 othersLock);
        // Also once the other copy has gone: its lists are on disk now.
        other.reset();
        model->shutdown();
        QCOMPARE(QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 othersLock);
        return;
    }
    QCOMPARE(lock.state(), ZidiInstanceLock::State::held);
    QCOMPARE(model->toastMessage(), std::nullopt);
    QCOMPARE(launchOver(store, folder)->dictionary().constFirst().replacement, QStringLiteral("JSON"));
    QCoreApplication::processEvents();
    QCOMPARE(toldHeldElsewhere, 0);
    // Its own mark in place, nothing written through a link.
    struct stat markInfo = {};
    QCOMPARE(::lstat(QFile::encodeName(mark).constData(), &markInfo), 0);
    QVERIFY(S_ISREG(markInfo.st_mode));
    QCOMPARE(zidiReadFile(mark).trimmed(), lock.token());
    QCOMPARE(zidiReadFile(notes), notesContent);
}

void tst_FailedSaves::inAProcessOfItsOwn_data()
{
    QTest::addColumn<QString>("mode"); // of meeting_recorder_child
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("launched"); // part of what a launch shows afterwards

    QTest::newRow("a dictation finished while the folder is read-only")
        << "dictation" << "read-only" << "finish We ship the release on Monday." << "history.json"
        << "We ship the release on Monday.";
    QTest::newRow("a dictation finished on a full disk")
        << "dictation" << "full" << "finish We ship the release on Monday." << "history.json"
        << "We ship the release on Monday.";
    QTest::newRow("a dictionary rule added while the folder is read-only")
        << "launch" << "read-only" << "rule kube cuttle=kubectl" << "dictionary.json" << "kube cuttle=kubectl";
    QTest::newRow("a setting changed on a full disk")
        << "launch" << "full" << "fillers off" << "settings.json" << "removeFillers=off";
    QTest::newRow("a meeting summarized while the folder is read-only")
        << "launch" << "read-only" << "summarize" << "meetings.json"
        << "Release planning: We ship the release on Monday. (summarized)";
    QTest::newRow("a meeting deleted on a full disk") << "launch" << "full" << "delete" << "meetings.json" << "0 meetings";
}

void tst_FailedSaves::inAProcessOfItsOwn()
{
    QFETCH(QString, mode);
    QFETCH(QString, disk);
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, launched);

    if (mode == u"dictation")
        ZIDI_REQUIRE_SERVICE("pulse");
    ViewModelTestFolder folder;
    BreakableStore store(folder.environment.root());
    if (!store.isValid())
        QSKIP("no private mount namespace for a small disk here");
    if (mode == u"launch") {
        VoiceStorageService seed(store.path());
        QVERIFY(seed.saveSettings(VoiceSettings::defaults()) && seed.saveDictionary({}) && seed.saveHistory({})
                && seed.saveMeetings({releasePlanning()}));
    }

    // The child forks from this thread, so it sees the small disk.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(ZIDI_MEETING_RECORDER_CHILD), {store.path(), folder.telemetry.baseDirectory(), mode});
    QVERIFY(child.waitForStarted(10000));
    QByteArray out;
    const auto said = [&](const QString &line) {
        out += child.readAllStandardOutput();
        return out.contains(QByteArray(line.toUtf8()).append('\n'));
    };
    // The last toast line: what the user sees now ("toast: " when nothing).
    const auto lastToast = [&] {
        out += child.readAllStandardOutput();
        const qsizetype start = out.lastIndexOf("toast: ");
        return start < 0 ? QByteArray() : out.mid(start, out.indexOf('\n', start) - start);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said(mode == u"dictation" ? QStringLiteral("recording") : QStringLiteral("launched")),
                             30000);
    const QByteArray before = zidiReadFile(store.file(file));

    QVERIFY(store.breakAs(disk));
    child.write(QByteArray(command.toUtf8()).append('\n'));
    const QString failure = failureText(file, ZidiLanguage::current());
    QTRY_VERIFY_WITH_TIMEOUT(said(QStringLiteral("toast: ") + failure), 30000);
    QCOMPARE(zidiReadFile(store.file(file)), before);
    // Retried without end while it fails, and told again once other toasts go.
    QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QString(QStringLiteral("toast: ") + failure).toUtf8(), 30000);
    QCOMPARE(zidiReadFile(store.file(file)), before);
    for (const QString &success : meetingSaveSuccesses + QStringList{QStringLiteral("Dictionary rule added.")})
        QVERIFY2(!out.contains(success.toUtf8()), out.constData());

    QVERIFY(store.mend(disk));
    QTRY_VERIFY_WITH_TIMEOUT(zidiReadFile(store.file(file)) != before, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QByteArray("toast: "), 30000);
    child.write("quit\n");
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);

    const auto relaunched = launchOver(store.path(), folder);
    const QString shown = shownAfterLaunch(*relaunched, file);
    QVERIFY2(shown.contains(launched), qPrintable(shown));
}

void tst_FailedSaves::readOnlyAtLaunch_data()
{
    QTest::addColumn<QString>("capture"); // dictation, meeting

    QTest::newRow("a dictation") << "dictation";
    QTest::newRow("a meeting") << "meeting";
    QTest::newRow("a meeting, then a quit") << "meeting, quit";
}

// A returning user whose data folder is read-only at launch (the lock is
// held all the same: its file is there, and a read-only disk still locks)
// dictates and records: the recording goes to the state folder (kept across
// a logout and a reboot), the save that fails is told as any, and once the
// folder takes writes again the meeting is stored with its recording moved
// into the recordings folder. A quit before that names the meeting and
// where it waits, and the next launch that can write stores it.
void tst_FailedSaves::readOnlyAtLaunch()
{
    QFETCH(QString, capture);
    ZIDI_REQUIRE_SERVICE("pulse");

    ViewModelTestFolder folder;
    ZidiSmallDisk disk(1024 * 1024);
    if (!disk.isValid())
        QSKIP("no private mount namespace for a small disk here");
    const QString store = disk.filePath(QStringLiteral("store"));
    VoiceStorageService storage(store);
    {
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = false;
        QVERIFY(storage.saveSettings(settings) && storage.saveDictionary({}) && storage.saveMeetings({}));
        QVERIFY(QDir().mkpath(storage.recordingsDirectory()));
    }
    ZidiInstanceLock lock(store);
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::held);
    ZidiDataFolderGate gate(lock, {});
    QVERIFY(disk.makeReadOnly());

    auto session = std::make_shared<ScriptedLiveSession>();
    const auto model =
        launchOver(store, folder, [session] { return std::shared_ptr<LiveSpeechSession>(session); });
    const QString runtime = storage.recordingsWithoutLockDirectory();
    if (capture == u"dictation") {
        model->startDictation();
        QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening, 30000);
        QCOMPARE(QDir(runtime).entryList({QStringLiteral("dictation-*.wav")}, QDir::Files).size(), 1);
        model->cancelDictation();
        QVERIFY(QDir(runtime).entryList({QStringLiteral("dictation-*.wav")}, QDir::Files).isEmpty());
        return;
    }

    model->startMeeting(QStringLiteral("Release planning"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    const QString wav = model->activeMeeting()->audioFilePath.value_or(QString());
    QCOMPARE(QFileInfo(wav).path(), runtime);
    QTRY_VERIFY_WITH_TIMEOUT(AudioWavWriter::recordedSeconds(wav).value_or(0.0) > 0.5, 30000);
    const QString failure = failureText(QStringLiteral("meetings.json"), ZidiLanguage::current());
    QCOMPARE(model->toastMessage(), std::optional(failure));
    model->stopMeeting();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QCOMPARE(model->toastMessage(), std::optional(failure));
    QVERIFY(storage.loadMeetings().isEmpty());
    // Kept beside its recording for a later launch meanwhile.
    QCOMPARE(storage.meetingsWithoutLock().size(), 1);

    QVERIFY2(wav.startsWith(ZidiPaths::stateHomeDirectory() + u'/'), qPrintable(wav));
    if (capture == u"meeting, quit") {
        model->shutdown();
        const QList<ZidiLogEntry> log = folder.logger.recentEntries(20);
        QVERIFY(std::ranges::any_of(log, [&runtime](const ZidiLogEntry &entry) {
            return entry.message.contains(QStringLiteral("Quitting with the meeting \"Release planning\""))
                && entry.message.contains(runtime);
        }));
        // Where the next launch that can write the folder takes it in (a
        // process of its own: this one still counts as its recorder).
        QCOMPARE(storage.meetingsWithoutLock().size(), 1);
        QVERIFY(AudioWavWriter::recordedSeconds(wav).value_or(0.0) > 0.5);
        QVERIFY(disk.makeWritable());
        return;
    }
    QVERIFY(disk.makeWritable());
    m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    QCOMPARE(model->toastMessage(), std::nullopt);
    const QString recording = storage.recordingsDirectory() + u'/' + QFileInfo(wav).fileName();
    const QList<MeetingSession> stored = storage.loadMeetings();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst().audioFilePath, std::optional(recording));
    QVERIFY(!stored.constFirst().summaryMarkdown.isEmpty());
    QCOMPARE(model->meetings().constFirst().audioFilePath, std::optional(recording));
    QVERIFY(AudioWavWriter::recordedSeconds(recording).value_or(0.0) > 0.5);
    QVERIFY(!QFile::exists(wav));
    QVERIFY(storage.meetingsWithoutLock().isEmpty());
}

QTEST_MAIN(tst_FailedSaves)
#include "tst_FailedSaves.moc"
