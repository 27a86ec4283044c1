// What the meetings tab does with stored meetings: the shown meeting, delete
// with the recording, summaries over a slow chat-model peer (the shared local
// HTTP server), and exports written through a chooser the test answers.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a meeting with fresh random ids, so two calls never give equal meetings. Segments run end
// to end at three seconds each: two texts give 0 to 3 and 3 to 6. With no audio argument the
// meeting has no recording.
MeetingSession meeting(const QString &title, const QStringList &texts = {}, const std::optional<QString> &audio = {})
{
    MeetingSession session;
    session.id = QUuid::createUuid();
    session.title = title;
    session.startedAt = QDateTime(QDate(2026, 12, 7), QTime(14, 5), Qt::UTC);
    session.endedAt = session.startedAt.addSecs(60);
    session.audioFilePath = audio;
    double at = 0;
    for (const QString &text : texts) {
        MeetingTranscriptSegment segment;
        segment.id = QUuid::createUuid();
        segment.startSeconds = at;
        // Moves the time on before the speaker is chosen: after the first text it is 3, not above
        // 3, so that one is "me"; from the second on (6, 9, ...) the speaker is "remote".
        segment.endSeconds = at += 3;
        segment.speaker = at > 3 ? MeetingSpeaker::remote : MeetingSpeaker::me;
        segment.text = text;
        session.segments.append(segment);
    }
    return session;
}

} // namespace

// One object runs every test, so init() has to reset whatever a test leaves in the members. Tests
// prepare m_settings first, then call makeModel(), which writes settings and meetings to disk and
// opens a view model on that folder. Results are checked both in the model and through a new
// storage service on the same folder.
class tst_MeetingNotes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void selectedMeeting_data();
    void selectedMeeting();
    void deleteSelection_data();
    void deleteSelection();
    void deleteKeepsFilesOutsideTheRecordings_data();
    void deleteKeepsFilesOutsideTheRecordings();
    void slugs_data();
    void slugs();
    void exports_data();
    void exports();
    void summaryOfAnEmptyMeetingIsOffline();
    void overlappingSummariesKeepTheFlagUp();
    void summaryOfADeletedMeetingStoresNothing();
    void transcriptStoredOutOfTimeOrder();

private:
    std::unique_ptr<VoiceStudioViewModel> makeModel(const QList<MeetingSession> &stored);
    // AI summaries on: the server answers each request with the next text,
    // held until releaseHeld().
    void useChatPeer(ZidiLocalHttpServer &server, const QStringList &answers);
    // Both folders hang from the environment's root, so they can only be asked for between init()
    // and cleanup().
    QString storeFolder() const { return m_environment->root() + QStringLiteral("/store"); }
    QString recordingsFolder() const { return storeFolder() + QStringLiteral("/recordings"); }

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiAppLogger> m_logger;
    // Lent to each model by address, like the logger; the models are locals of the tests and are
    // gone before either.
    ZidiFakeClock m_clock;
    // What the save dialog answers, and what it was asked.
    std::optional<QString> m_chosenPath;
    // Where the offered name is taken as it is, as a user pressing Save does.
    QString m_takeOfferedNameIn;
    // Overwritten by each export, so a test that exports twice has to check the first offer before
    // the second call.
    QString m_offeredName;
    QStringList m_offeredFilters;
    // makeModel() saves these to disk; a change made after that call does not reach the store.
    VoiceSettings m_settings;
};

// Qt Test calls this before each test function and again before each data row, so rows share no
// files and no answers.
void tst_MeetingNotes::init()
{
    // Comes first: the logger's folder and the store are both placed under this root.
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_logger = std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"), m_environment->root() + QStringLiteral("/logs"));
    m_chosenPath.reset();
    m_takeOfferedNameIn.clear();
    m_offeredName.clear();
    m_offeredFilters.clear();
    // Drops the AI switch and the server address that an earlier test may have set through
    // useChatPeer().
    m_settings = VoiceSettings();
    // summaryOfAnEmptyMeetingIsOffline() compares with a summary built for English, so the mode is
    // fixed here.
    m_settings.language = VoiceLanguageMode::english;
    // Made before any model exists, because tests put recordings and a link in it themselves.
    QVERIFY(QDir().mkpath(recordingsFolder()));
}

void tst_MeetingNotes::cleanup()
{
    // The logger writes below the environment's root, so it goes before the root does.
    m_logger.reset();
    m_environment.reset();
}

// Goes through the disk instead of handing meetings over: one service writes the folder, a second
// one on the same folder is moved into the model. The model therefore starts from stored data, as
// it would at a launch.
std::unique_ptr<VoiceStudioViewModel> tst_MeetingNotes::makeModel(const QList<MeetingSession> &stored)
{
    VoiceStorageService store(storeFolder());
    store.saveSettings(m_settings);
    store.saveMeetings(stored);
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(storeFolder());
    services.logger = m_logger.get();
    services.clock = &m_clock;
    // Stands in for the save dialog and answers at once. The offer is noted before the answer is
    // chosen, so the filters can be checked even when the answer is a cancel.
    services.chooseExportFile = [this](const QString &name, const QStringList &filters) {
        m_offeredName = name;
        m_offeredFilters = filters;
        // A set folder wins over m_chosenPath; with neither set the answer is an empty optional,
        // which means cancelled. The type is spelled out in the first return because a lambda
        // without a declared return type needs the same type from both.
        if (!m_takeOfferedNameIn.isEmpty())
            return std::optional<QString>(m_takeOfferedNameIn + QLatin1Char('/') + name);
        return m_chosenPath;
    };
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

// Only queues answers and edits m_settings, so it has to be called before makeModel(). The server
// must already be listening, since its address is taken here.
void tst_MeetingNotes::useChatPeer(ZidiLocalHttpServer &server, const QStringList &answers)
{
    for (const QString &answer : answers)
        server.enqueue(chatAnswer(answer));
    m_settings.enableAIPolish = true;
    m_settings.aiConfig =
        ZidiAIConfig(ZidiAIProvider::ollamaLocal, server.url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
}

void tst_MeetingNotes::selectedMeeting_data()
{
    QTest::addColumn<QString>("selection"); // none, second, unknown, live
    QTest::addColumn<QString>("shown");     // title, or empty for none
    // Both stored meetings have the same start time, so "newest" here is the one that comes first
    // in the stored list.
    QTest::newRow("no selection: the newest stored") << "none" << "newest";
    QTest::newRow("a stored one selected") << "second" << "older";
    // An id without a meeting gives nothing; it does not fall back to the newest as a missing
    // selection does.
    QTest::newRow("an id no meeting has") << "unknown" << "";
    QTest::newRow("the live meeting selected") << "live" << "live";
}

void tst_MeetingNotes::selectedMeeting()
{
    QFETCH(QString, selection);
    QFETCH(QString, shown);
    const QList<MeetingSession> stored{meeting(QStringLiteral("newest")), meeting(QStringLiteral("older"))};
    const auto model = makeModel(stored);
    const MeetingSession live = meeting(QStringLiteral("live"), {QStringLiteral("said so far")});
    // Set in every row and never stored. The "live" row can thus only find it here, and the "none"
    // row shows that a running meeting does not push aside the newest stored one.
    model->m_activeMeeting = live;
    if (selection == u"none")
        model->setSelectedMeetingID(std::nullopt);
    else if (selection == u"second")
        model->setSelectedMeetingID(stored.at(1).id);
    else if (selection == u"unknown")
        model->setSelectedMeetingID(QUuid::createUuid());
    else
        model->setSelectedMeetingID(live.id);
    const std::optional<MeetingSession> selected = model->selectedMeeting();
    // No meeting is compared as an empty title, which is what the empty "shown" value of the
    // unknown row stands for.
    QCOMPARE(selected ? selected->title : QString(), shown);
    // The title check above has already returned if nothing was selected, so the optional holds a
    // value here. The one segment shows that the text said so far comes along.
    if (selection == u"live")
        QCOMPARE(selected->segments.size(), 1);
}

void tst_MeetingNotes::deleteSelection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("selectedAfter"); // index in the original list; -1: none
    // Deleting index 1 of three moves the selection to index 0, the top of the list, and not to
    // its neighbour at index 2.
    QTest::newRow("the selected middle one: the newest left") << 3 << 1 << 1 << 0;
    // With index 0 gone, the old index 1 is the new top of the list, so the same rule gives 1.
    QTest::newRow("the selected newest one: the next") << 3 << 0 << 0 << 1;
    QTest::newRow("another one: selection kept") << 3 << 2 << 0 << 2;
    QTest::newRow("the only one: no selection") << 1 << 0 << 0 << -1;
}

void tst_MeetingNotes::deleteSelection()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(int, selectedAfter);
    QList<MeetingSession> stored;
    for (int i = 0; i < count; ++i) {
        // Each meeting gets a real file of its own, so the test can tell that one recording went
        // and the others stayed.
        const QString audio = recordingsFolder() + QStringLiteral("/meeting-%1.wav").arg(i);
        zidiWriteFile(audio, "RIFF");
        stored.append(meeting(QStringLiteral("m%1").arg(i), {}, audio));
    }
    const auto model = makeModel(stored);
    model->setSelectedMeetingID(stored.at(selected).id);
    model->deleteMeeting(stored.at(deleted));

    QList<MeetingSession> expected = stored;
    expected.removeAt(deleted);
    QCOMPARE(model->meetings(), expected);
    // Read back by a separate service, so a deletion made only in the model's memory would fail
    // here.
    QCOMPARE(VoiceStorageService(storeFolder()).loadMeetings(), expected);
    // The index counts in the original list: in the "another one" row, 2 means stored.at(2),
    // although that meeting is at index 1 once the first is gone.
    QCOMPARE(model->selectedMeetingID(), selectedAfter < 0 ? std::nullopt : std::optional(stored.at(selectedAfter).id));
    QVERIFY(!QFile::exists(*stored.at(deleted).audioFilePath));
    for (const MeetingSession &left : std::as_const(expected))
        QVERIFY(QFile::exists(*left.audioFilePath));
}

void tst_MeetingNotes::deleteKeepsFilesOutsideTheRecordings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a path climbing out of the folder") << "climb";
    QTest::newRow("a link inside leading out") << "link";
    QTest::newRow("an absolute path elsewhere") << "elsewhere";
}

// The recording path comes from stored data and may point anywhere. Deleting such a meeting has to
// remove the entry, leave the file alone and log that it was kept.
void tst_MeetingNotes::deleteKeepsFilesOutsideTheRecordings()
{
    QFETCH(QString, kind);
    const QString outside = m_environment->root() + QStringLiteral("/precious.txt");
    zidiWriteFile(outside, "keep me");
    QString path;
    if (kind == u"climb") {
        // Starts with the recordings folder as text, yet two steps up from root/store/recordings
        // is the root, where the file lies. Comparing the beginnings of the paths would not
        // notice.
        path = recordingsFolder() + QStringLiteral("/../../precious.txt");
    } else if (kind == u"link") {
        path = recordingsFolder() + QStringLiteral("/meeting-link.wav");
        // Here the path itself is inside the folder and only the link's target is outside.
        QVERIFY(QFile::link(outside, path));
    } else {
        path = outside;
    }
    const MeetingSession stored = meeting(QStringLiteral("m"), {}, path);
    const auto model = makeModel({stored});
    model->deleteMeeting(stored);
    QVERIFY(model->meetings().isEmpty());
    QCOMPARE(zidiReadFile(outside), QByteArray("keep me"));
    // Searches the recent entries instead of taking the last one, so other messages logged around
    // the deletion do not matter.
    const QList<ZidiLogEntry> entries = m_logger->recentEntries(20);
    QVERIFY(std::any_of(entries.begin(), entries.end(), [&](const ZidiLogEntry &entry) {
        // The log has the path as the meeting stored it, with its ".." or link name unresolved.
        return entry.message == QStringLiteral("Meeting recording outside the recordings folder kept: ") + path;
    }));
}

void tst_MeetingNotes::slugs_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("markdownName");

    // The colon and slash vanish without a replacement, while each space becomes a dash.
    QTest::newRow("punctuation dropped") << QStringLiteral("Q3 Planning: Budget/Review")
                                         << QStringLiteral("Q3-Planning-BudgetReview.md");
    // Dropping the middle dot leaves the spaces on both sides of it, hence two dashes; 14:05
    // closes up to 1405.
    QTest::newRow("the dated title") << QStringLiteral("Meeting · 07 Dec 14:05") << QStringLiteral("Meeting--07-Dec-1405.md");
    // Only a space is left once the emoji are dropped, and that counts as no name, so the fixed
    // one is used.
    QTest::newRow("emoji only") << QStringLiteral("🎉🚀 ✨") << QStringLiteral("vozozodod-meeting.md");
    QTest::newRow("two spaces, two dashes") << QStringLiteral("Daily  Sync") << QStringLiteral("Daily--Sync.md");
    QTest::newRow("Turkish letters and marks stay, tabs go")
        << QStringLiteral("\tŞirket ıslak e\u0301 toplantı\n") << QStringLiteral("Şirket-ıslak-e\u0301-toplantı.md");
    QTest::newRow("dashes and underscores stay") << QStringLiteral("a-b_c") << QStringLiteral("a-b_c.md");
    // Each Turkish letter is two bytes: the name is cut to 255 bytes with
    // the extension, on a letter boundary.
    QTest::newRow("300 Turkish letters") << QString(300, QChar(u'ş'))
                                         << QString(126, QChar(u'ş')) + QStringLiteral(".md");
    // 255 bytes less ".md" leaves 252. The 125 letters take 250 and the "e" would fit as the
    // 251st, but its first mark needs two more, to 253. The letter goes together with its marks.
    QTest::newRow("a letter with its mark is not split")
        << QString(125, QChar(u'ş')) + QStringLiteral("e\u0301\u0301x")
        << QString(125, QChar(u'ş')) + QStringLiteral(".md");
    // One repeat is 34 characters but 43 bytes, so five take 215. The cut sixth one adds 36, which
    // makes 251; the next letter needs two bytes and would pass 252. With ".md" the name has 254
    // bytes.
    QTest::newRow("a 349-character Turkish title")
        << QStringLiteral("Çeyrek planlama toplantısı ğüşıöç ").repeated(10) + QStringLiteral("İstanbul.")
        << QStringLiteral("Çeyrek-planlama-toplantısı-ğüşıöç-").repeated(5) + QStringLiteral("Çeyrek-planlama-toplantısı-ğüş.md");
    // 500000 UTF-16 units of two bytes each. None of them may stay in a name, so this also ends at
    // the fixed one.
    QTest::newRow("a megabyte of bidi and control characters")
        << QString(500000, QChar(0x202E)) + QStringLiteral("\x01") << QStringLiteral("vozozodod-meeting.md");
}

// Exports each title in both formats to the very name offered, so a name the file system refuses
// shows up as an error toast and not just as a string.
void tst_MeetingNotes::slugs()
{
    QFETCH(QString, title);
    QFETCH(QString, markdownName);
    const MeetingSession session = meeting(title, {QStringLiteral("hello")});
    const auto model = makeModel({session});
    // Every offered name is written as offered.
    m_takeOfferedNameIn = m_environment->root();
    model->exportMeetingMarkdown(session);
    QCOMPARE(m_offeredName, markdownName);
    // Counted in UTF-8 bytes, not characters, as common file systems limit a name to 255 bytes.
    QVERIFY(m_offeredName.toUtf8().size() <= 255);
    QVERIFY2(!model->toastIsError(), qPrintable(model->toastMessage().value_or(QString())));
    QCOMPARE(QString::fromUtf8(zidiReadFile(m_takeOfferedNameIn + QLatin1Char('/') + m_offeredName)),
             VoiceTextProcessor::exportMarkdown(session, ZidiLanguage::en));
    // Replaces m_offeredName, so the checks of the Markdown name have to be done by now.
    model->exportMeetingSRT(session);
    // One byte longer an extension: a cut name may lose one more letter.
    QVERIFY(m_offeredName.endsWith(QStringLiteral(".srt")));
    QVERIFY(m_offeredName.toUtf8().size() <= 255);
    QVERIFY2(!model->toastIsError(), qPrintable(model->toastMessage().value_or(QString())));
    QCOMPARE(QString::fromUtf8(zidiReadFile(m_takeOfferedNameIn + QLatin1Char('/') + m_offeredName)),
             VoiceTextProcessor::exportSRT(session, true, ZidiLanguage::en));
    // Below 255 bytes there is room for the longer extension and the stem must be the same: the
    // 254-byte title just fits at 255. The 300 letters fill all 255, so ".srt" leaves 251 bytes
    // for the stem and 126 letters become 125.
    if (markdownName.toUtf8().size() < 255)
        QCOMPARE(m_offeredName, markdownName.chopped(3) + QStringLiteral(".srt"));
    else
        QVERIFY(markdownName.startsWith(m_offeredName.chopped(4)) && m_offeredName.size() >= markdownName.size() - 1);
}

void tst_MeetingNotes::exports_data()
{
    QTest::addColumn<QString>("format"); // md, srt
    QTest::addColumn<QString>("target"); // new, existing, folder, cancel
    QTest::addColumn<bool>("turkish");
    QTest::newRow("Markdown to a new file") << "md" << "new" << false;
    QTest::newRow("SRT over an existing file, Turkish") << "srt" << "existing" << true;
    // A folder cannot be opened as a file for writing, so the failure does not depend on the
    // rights of whoever runs the test.
    QTest::newRow("a folder where the file would go: error") << "md" << "folder" << false;
    QTest::newRow("cancelled: nothing written or shown") << "srt" << "cancel" << false;
}

void tst_MeetingNotes::exports()
{
    QFETCH(QString, format);
    QFETCH(QString, target);
    QFETCH(bool, turkish);
    const ZidiLanguage language(turkish ? ZidiLanguage::tr : ZidiLanguage::en);
    const MeetingSession session = meeting(QStringLiteral("Daily  Sync"), {QStringLiteral("hello"), QStringLiteral("hi")});
    const auto model = makeModel({session});
    // Has to come before the export, since both the text of the file and the toast follow it.
    model->setLanguage(language);
    const QString path = m_environment->root() + QStringLiteral("/out.") + format;
    if (target == u"existing")
        zidiWriteFile(path, "old content that is longer than the new one, much longer, really very much longer");
    if (target == u"folder")
        QVERIFY(QDir().mkpath(path));
    // For a cancel the path stays unset, as init() left it.
    if (target != u"cancel")
        m_chosenPath = path;

    if (format == u"md")
        model->exportMeetingMarkdown(session);
    else
        model->exportMeetingSRT(session);

    // The export's own type first, plain text second.
    QCOMPARE(m_offeredFilters.size(), 2);
    // Checked before the targets part ways, so it holds for a cancelled export too.
    QVERIFY(m_offeredFilters.at(0).endsWith(QStringLiteral("(*.") + format + QLatin1Char(')')));
    QVERIFY(m_offeredFilters.at(1).endsWith(QStringLiteral("(*.txt)")));
    if (target == u"cancel") {
        QVERIFY(!QFile::exists(path));
        QVERIFY(!model->toastMessage());
        return;
    }
    if (target == u"folder") {
        QVERIFY(model->toastIsError());
        QVERIFY(model->toastMessage() && !model->toastMessage()->isEmpty());
        // The failed export must not have replaced the folder with a file.
        QVERIFY(QFileInfo(path).isDir());
        return;
    }
    // The whole file is compared, so anything left of the old content in the "existing" row would
    // fail.
    const QString expected = format == u"md" ? VoiceTextProcessor::exportMarkdown(session, language)
                                             : VoiceTextProcessor::exportSRT(session, true, language);
    QCOMPARE(QString::fromUtf8(zidiReadFile(path)), expected);
    QVERIFY(!model->toastIsError());
    const QString name = QStringLiteral("out.") + format;
    // The toast gives the file's name without its folder. Turkish puts the name first and English
    // puts it last, so the two texts are built separately.
    QCOMPARE(model->toastMessage(), std::optional(turkish ? name + QStringLiteral(" dışa aktarıldı")
                                                                               : QStringLiteral("Exported ") + name));
}

// With AI switched on but nothing said, the summary must be the offline one. No server is set up,
// and the toast tells which way was taken.
void tst_MeetingNotes::summaryOfAnEmptyMeetingIsOffline()
{
    m_settings.enableAIPolish = true; // an empty transcript asks no one
    const MeetingSession session = meeting(QStringLiteral("m"));
    const auto model = makeModel({session});
    model->summarizeMeeting(session.id);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    const OfflineMeetingSummary offline = VoiceTextProcessor::generateOfflineMeetingSummary({}, VoiceLanguageMode::english);
    QCOMPARE(model->meetings().constFirst().summaryMarkdown, offline.summaryMarkdown);
    QCOMPARE(VoiceStorageService(storeFolder()).loadMeetings().constFirst().summaryMarkdown, offline.summaryMarkdown);
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Offline meeting summary generated.")));
    // An unknown id changes nothing.
    QSignalSpy busy(model.get(), &VoiceStudioViewModel::isSummarizingMeetingChanged);
    model->summarizeMeeting(QUuid::createUuid());
    QCOMPARE(busy.size(), 0);
}

void tst_MeetingNotes::overlappingSummariesKeepTheFlagUp()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    useChatPeer(server, {QStringLiteral("## First\n- [ ] one"), QStringLiteral("## Second\n- [ ] two")});
    const MeetingSession session = meeting(QStringLiteral("m"), {QStringLiteral("We will ship on Friday.")});
    const auto model = makeModel({session});

    // The flag is up when the click returns, so a second click can be refused.
    model->summarizeMeeting(session.id);
    // Checked without letting the event loop run, so the flag must have been set inside the call
    // itself.
    QVERIFY(model->isSummarizingMeeting());
    model->summarizeMeeting(session.id);
    // Both requests have to be at the server before the answers are let go; otherwise the first
    // could finish before the second began and nothing would overlap.
    QTRY_COMPARE(server.requests().size(), 2);
    // Each result is stored as it comes; while the other still runs the
    // flag stays up.
    QList<bool> busyAtStore;
    connect(model.get(), &VoiceStudioViewModel::meetingsChanged, model.get(),
            [&] { busyAtStore.append(model->isSummarizingMeeting()); });
    server.releaseHeld();
    QTRY_VERIFY(!model->isSummarizingMeeting());
    // Two stores, both with the flag up. Even the last result is stored before the flag falls, so
    // whoever waits for the flag finds the summary in place.
    QCOMPARE(busyAtStore, (QList<bool>{true, true}));
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Meeting summarized with AI.")));
}

// The meeting goes while its summary is still on the way. The late answer must neither bring it
// back nor be announced, and the flag must still come down.
void tst_MeetingNotes::summaryOfADeletedMeetingStoresNothing()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    useChatPeer(server, {QStringLiteral("## Summary")});
    const MeetingSession session = meeting(QStringLiteral("m"), {QStringLiteral("We will ship on Friday.")});
    const auto model = makeModel({session});
    model->summarizeMeeting(session.id);
    // Makes sure the request is really out, so the deletion falls between question and answer.
    QTRY_COMPARE(server.requests().size(), 1);
    model->deleteMeeting(session);
    server.releaseHeld();
    QTRY_VERIFY(!model->isSummarizingMeeting());
    QVERIFY(model->meetings().isEmpty());
    QVERIFY(VoiceStorageService(storeFolder()).loadMeetings().isEmpty());
    QVERIFY(!model->toastMessage());
}

// A meeting stored before notes were placed by their time holds a note
// typed during a sentence before that sentence: it still loads, shows in
// time order, and is written so at its next save (not at the launch).
void tst_MeetingNotes::transcriptStoredOutOfTimeOrder()
{
    MeetingSession session = meeting(QStringLiteral("Budget"), {QStringLiteral("check the budget"),
                                                                QStringLiteral("We ship the release on Monday."),
                                                                QStringLiteral("Then lunch.")});
    // The note runs from 2.5 to 3.5, inside the sentence from 0.8 to 3.9 that is stored after it.
    // The third segment keeps its 6 to 9, so order by start time is 1, 0, 2.
    session.segments[0].startSeconds = 2.5;
    session.segments[0].endSeconds = 3.5;
    session.segments[1].startSeconds = 0.8;
    session.segments[1].endSeconds = 3.9;
    const auto texts = [](const MeetingSession &meeting) {
        QStringList list;
        for (const MeetingTranscriptSegment &segment : meeting.segments)
            list.append(segment.text);
        return list;
    };
    const QStringList inTimeOrder{QStringLiteral("We ship the release on Monday."), QStringLiteral("check the budget"),
                                  QStringLiteral("Then lunch.")};
    const auto model = makeModel({session});
    VoiceStorageService store(storeFolder());
    // The model is already built, yet the file still has the old order: sorting at load must not
    // write.
    QCOMPARE(store.loadMeetings().constFirst(), session);
    QCOMPARE(texts(model->meetings().constFirst()), inTimeOrder);
    QCOMPARE(texts(*model->selectedMeeting()), inTimeOrder);

    // Any change that saves would do; the summary is what makes the model write the meeting again.
    model->summarizeMeeting(session.id);
    QTRY_VERIFY(!model->isSummarizingMeeting());
    const MeetingSession stored = store.loadMeetings().constFirst();
    // Compares whole segments, so ids, times and speakers must have moved together with their
    // texts.
    QCOMPARE(stored.segments, (QList<MeetingTranscriptSegment>{session.segments[1], session.segments[0],
                                                               session.segments[2]}));
    // Exported as before.
    MeetingSession summarized = session;
    // Gives the copy in the old order the new summary and action items, so the order of the
    // segments is all that can differ. Equal Markdown then means that the export does not depend
    // on the stored order.
    summarized.summaryMarkdown = stored.summaryMarkdown;
    summarized.actionItems = stored.actionItems;
    QCOMPARE(VoiceTextProcessor::exportMarkdown(stored, ZidiLanguage::en),
             VoiceTextProcessor::exportMarkdown(summarized, ZidiLanguage::en));
}

// Supplies main(). The moc include after it is needed because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(tst_MeetingNotes)
#include "tst_MeetingNotes.moc"
