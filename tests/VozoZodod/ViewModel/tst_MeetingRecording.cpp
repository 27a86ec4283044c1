// Meeting recording on real parts: a sound server of the test's own (the
// recorder and the system-audio monitor run for real), storage in a temporary
// folder, the whisper fixture as the tool; the recogniser is scripted, so
// each partial text and its moment are exact. Timed waits and segment times
// run on the fake clock.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZodod/Views/LazyRowColumn.h"
#include "VozoZodod/Views/MeetingDetailPane.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// "start-end speaker: text" of every segment, times with two decimals.
QStringList describe(const QList<MeetingTranscriptSegment> &segments)
{
    // The comparisons in the segment tests rest on this one form, so a changed boundary, speaker
    // or word shows up as a readable string. A segment from 1 s to 1.5 s by the microphone's
    // speaker reads "1.00-1.50 me: One two three four five.". Two decimals also hide floating
    // point noise from the summed clock steps, such as 1 + 0.2.
    QStringList lines;
    for (const MeetingTranscriptSegment &segment : segments)
        lines.append(QString::number(segment.startSeconds, 'f', 2) + QLatin1Char('-')
                     + QString::number(segment.endSeconds, 'f', 2) + QLatin1Char(' ') + rawValue(segment.speaker)
                     + QStringLiteral(": ") + segment.text);
    return lines;
}

// Only the wording, for checks where the times depend on real audio or are compared elsewhere. The
// test function stop() has a fetched variable of the same name, which hides this helper inside
// that function.
QStringList texts(const QList<MeetingTranscriptSegment> &segments)
{
    QStringList list;
    for (const MeetingTranscriptSegment &segment : segments)
        list.append(segment.text);
    return list;
}

// The rows the detail pane's transcript shows for `segments`: "mm:ss text".
QStringList transcriptLines(const QList<MeetingTranscriptSegment> &segments)
{
    QStringList lines;
    for (const MeetingTranscriptSegment &segment : segments)
        lines.append(VoiceTextProcessor::formatClockTimestamp(segment.startSeconds) + u' ' + segment.text);
    return lines;
}

// What the detail pane's transcript shows, a row a line, in the form above.
QStringList shownTranscript(MeetingDetailPane &pane)
{
    // The column is found by its object name. If no such child exists, the loop condition stops at
    // once and the result is an empty list, which then differs from any transcript that has
    // segments.
    auto *rows = pane.findChild<LazyRowColumn *>(QStringLiteral("segments"));
    QStringList lines;
    for (int i = 0; rows && i < rows->rowCount(); ++i) {
        // Rows are created on demand, so the row has to be built before builtRow(i) can be read
        // and its labels collected. The labels are joined in child order, which means that the
        // time label has to come before the text label, with no other label in the row, for the
        // line to equal the one from transcriptLines().
        rows->buildThrough(i);
        QStringList labels;
        for (const QLabel *label : rows->builtRow(i)->findChildren<QLabel *>())
            labels.append(label->text());
        lines.append(labels.join(u' '));
    }
    return lines;
}

QString words(int count, const QString &end = {})
{
    // Numbering starts at 1 and `end` is glued to the last word: words(3, ".") gives "word1 word2
    // word3.". Without `end` the text has no closing mark, which is what makes it a guess and not
    // a finished utterance in the segmentation rows.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word%1").arg(i + 1));
    return list.join(QLatin1Char(' ')) + end;
}

// A word as the comparisons below see it: letters and digits, lower case.
QStringList plainWords(const QString &text)
{
    // Case and punctuation are dropped so that the tidied text of a stored segment can be compared
    // with the raw words spoken: "Word0" and "word5." become "word0" and "word5". A token made of
    // punctuation alone leaves nothing and is skipped, so it does not count as a word.
    QStringList list;
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QString plain;
        for (const QChar c : word)
            if (c.isLetterOrNumber())
                plain.append(c.toLower());
        if (!plain.isEmpty())
            list.append(plain);
    }
    return list;
}

// The first run of six words that stands twice in `words`, or nothing.
QString repeatedRunOfSix(const QStringList &words)
{
    // A window of six words slides along one word at a time: eight words give the runs starting at
    // 0, 1 and 2. With fewer than six words the loop does not run and the answer is empty. The
    // index is signed and the bound is written as i + 6 <= size, so a short list cannot wrap
    // around.
    QSet<QString> seen;
    for (qsizetype i = 0; i + 6 <= words.size(); ++i) {
        const QString run = words.mid(i, 6).join(QLatin1Char(' '));
        if (seen.contains(run))
            return run;
        seen.insert(run);
    }
    return {};
}

// What a recogniser that ends utterances at pauses sends for `utterances`:
// each finished one as a sentence that never changes again, then its guess
// for the one in progress, growing a word at a time. `revision` stages what
// such a recogniser does to its guess, or (for "rewrites …", every third
// utterance) to the sentence it finished before.
QStringList recogniserPartials(const QList<QStringList> &utterances, const QString &revision)
{
    // Partials are cumulative: each one holds the whole meeting so far, not just what is new. For
    // the utterances "a b" and "c d" with plain growth the list is "a", "a b", "A b.", "A b. c",
    // "A b. c d", "A b. C d.".
    QStringList partials;
    QStringList finished;
    // Ending an utterance changes its look as well as its state: "word0 word1" as a guess turns
    // into "Word0 word1." once finished. The view model therefore sees its draft come back with
    // another capital and a full stop, and has to take it for the same words.
    const auto sentence = [](const QStringList &words) {
        QString text = words.join(QLatin1Char(' ')) + QLatin1Char('.');
        text[0] = text.at(0).toUpper();
        return text;
    };
    // The guess goes in as one more item, and an empty guess adds none, so a partial made of
    // finished sentences alone ends in its full stop and not in a space.
    const auto with = [&](const QStringList &done, const QStringList &guess) {
        QStringList all = done;
        if (!guess.isEmpty())
            all.append(guess.join(QLatin1Char(' ')));
        return all.join(QLatin1Char(' '));
    };
    for (qsizetype u = 0; u < utterances.size(); ++u) {
        const QStringList &words = utterances.at(u);
        for (qsizetype k = 1; k <= words.size(); ++k) {
            QStringList guess = words.first(k);
            // Two partials go out for each step here: for k = 3 first "word0 word1 misword2", then
            // the same with "word2". A draft that kept the first hearing would show up later as a
            // wrong word in the stored text.
            if (revision == u"misheard last word") {
                QStringList wrong = guess;
                wrong.last() = QStringLiteral("mis") + wrong.last();
                partials.append(with(finished, wrong));
            } else if (revision == u"guess shrinks" && k > 3 && k % 3 == 0) {
                // With k = 6 the recogniser, having sent five words, falls back to the first four
                // and then jumps to six. The same happens at 9, 12 and 15, as far as the utterance
                // is long enough.
                partials.append(with(finished, words.first(k - 2)));
            }
            partials.append(with(finished, guess));
        }
        // From here on the utterance is part of every later partial, so the sentence has to be
        // added before the rewriting below, which counts back from it: u - 1 is the sentence
        // before the one just finished.
        finished.append(sentence(words));
        // The condition holds for u = 2, 5, 8 and so on, so u - 1 exists whenever it is used. In
        // the forty utterances of the test below the last such u is 38, which makes 13 rewrites.
        if (revision.startsWith(u"rewrites") && u % 3 == 2) {
            // The sentence before heard anew.
            QStringList changed = finished;
            // The rewriting works on the words of the finished sentence, so the first keeps its
            // capital and the last its full stop unless they are replaced here.
            QStringList earlier = changed.at(u - 1).split(QLatin1Char(' '));
            if (revision == u"rewrites a word inside") {
                // Six words "A b c d e f." become the five words "A other d e f.": one is changed,
                // the next is gone, and the end of the sentence is as it was. The unchanged tail
                // is what lets the old and the new text be lined up again.
                earlier[1] = QStringLiteral("other");
                earlier.removeAt(2);
            } else {
                // Six words "A b c d e f." become seven, "A b c d e other end.": the insert comes
                // before the last word, and then that last word is replaced. No old word is left
                // at the end, so the border to the next sentence is harder to find than in the
                // case above.
                earlier.insert(earlier.size() - 1, QStringLiteral("other"));
                earlier.last() = QStringLiteral("end.");
            }
            // The changed sentence and the one just finished first appear in the same partial, so
            // old text moves at the very moment new text has to be committed. Keeping the change
            // in `finished` makes later partials repeat it. The append after this block then sends
            // the same partial a second time, which must add nothing.
            changed[u - 1] = earlier.join(QLatin1Char(' '));
            partials.append(with(changed, {}));
            finished = changed;
        }
        partials.append(with(finished, {}));
    }
    return partials;
}

} // namespace

// The sound server and the whisper fixture are shared by the whole run, while the folder, the
// sessions and the session hook are new for each test. A typical test sets m_prepareSession and
// the settings, calls makeModel(), then startRecording(), feeds partials through say(), and ends
// with stopMeeting() and waitForQuiet() before it reads the store. Tests that disturb the shared
// sound server have to put it back themselves.
class tst_MeetingRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void start_data();
    void start();
    void segmentation_data();
    void segmentation();
    void segmentsStartWhereTheSpeechStarts_data();
    void segmentsStartWhereTheSpeechStarts();
    void wordsLeftAtTheStopStartWithTheirSpeech();
    void storedWordsAreTheSpokenWords_data();
    void storedWordsAreTheSpokenWords();
    void speakerOfTheAudioASegmentCovers_data();
    void speakerOfTheAudioASegmentCovers();
    void meetingInProgressIsSavedAsItGrows();
    void notes_data();
    void notes();
    void notesStandInTimeOrder_data();
    void notesStandInTimeOrder();
    void stop_data();
    void stop();
    void starts_data();
    void starts();
    void partialsOfTheStoppedMeetingAreDropped();
    void quittingDuringASleepingWhisperKeepsTheMeeting();
    void quitStoresTheOfflineSummaryAtOnce_data();
    void quitStoresTheOfflineSummaryAtOnce();
    void recorderFailureStoresWhatWasRecorded();
    void stopWhileWaitingForTheSoundServer_data();
    void stopWhileWaitingForTheSoundServer();
    void captureStartFailureKeepsNoRecord();
    void unheardLanguageSaysWhatToDo_data();
    void unheardLanguageSaysWhatToDo();

private:
    // Over `store`, the test folder's own when empty.
    std::unique_ptr<VoiceStudioViewModel> makeModel(const VoiceSettings &settings, const QString &store = {});
    VoiceSettings defaultSettings() const;
    // The microphone only: no system audio, so every word is "me".
    VoiceSettings microphoneOnlySettings() const;
    void startRecording(VoiceStudioViewModel &model, const std::optional<QString> &title = std::nullopt);
    // Hands a partial to the view model as the recogniser would, and lets it arrive.
    void say(const QString &text, int session = -1);
    // Each step "<seconds to advance>|<partial text>" in turn.
    void sayAtTimes(const QStringList &steps);
    // Goes further than stopMeeting(): it waits until the stopped meetings have been through their
    // transcript and summary too. Reading the final summary from the store before this would race
    // with that work.
    void waitForQuiet(VoiceStudioViewModel &model);
    // The user's stop, and the wait for its recording to take what the
    // sound server still held of it (a busy machine's reads lag behind).
    static void stopMeeting(VoiceStudioViewModel &model);
    QString storeFolder() const { return m_folder->store(); }
    QStringList recordings() const
    {
        // Lists file names without their folder, so tests compare them with the file name of a
        // meeting's audio path. An absent folder gives an empty list, the same as a folder without
        // recordings.
        return QDir(storeFolder() + QStringLiteral("/recordings")).entryList(QDir::Files);
    }
    bool logged(const QString &text) const;

    // Started once in initTestCase(). A test that kills, freezes or restarts it with another
    // layout changes it for every test that runs later, so it has to be running with its usual
    // devices again when that test returns.
    AudioTest::PrivateSoundServer m_sound;
    WhisperFixtureOnPath m_whisper;
    std::unique_ptr<ViewModelTestFolder> m_folder;
    // It moves only when a test advances it, and init() does not set it back. Tests therefore
    // reason in steps from the start of their own meeting and not in absolute times.
    ZidiFakeClock m_clock;
    // In order of creation, shared with the view model. Holding a share here keeps a session alive
    // after the model has let it go, so a test can still send it late partials, release its final
    // text or look at its `cancelled` flag.
    QList<std::shared_ptr<ScriptedLiveSession>> m_sessions;
    // Runs on each new session before the view model receives it. It is the place for a start
    // error, a final text or a held final, which have to be set before the model starts to use the
    // session.
    std::function<void(ScriptedLiveSession &)> m_prepareSession;
};

void tst_MeetingRecording::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
    QVERIFY(m_whisper.install());
}

void tst_MeetingRecording::init()
{
    // Each test gets a folder of its own, so meetings, history and recordings counted in one test
    // cannot come from another. The whisper mode is set again here because stop() and the quitting
    // test change it; they set theirs after this has run.
    m_folder = std::make_unique<ViewModelTestFolder>();
    m_folder->environment.set("WHISPER_FIXTURE_MODE", "");
    m_sessions.clear();
    // A hook left from the test before would go on shaping sessions, for example holding back
    // final texts, in a test that expects plain ones.
    m_prepareSession = {};
}

void tst_MeetingRecording::cleanup()
{
    // The view model is a local of the test function and is gone by now. That order matters
    // because makeModel() hands it bare pointers to the logger and the telemetry that live in this
    // folder.
    m_sessions.clear();
    m_folder.reset();
}

VoiceSettings tst_MeetingRecording::defaultSettings() const
{
    // English is set outright so that the language does not follow the machine's own. The
    // fixture's model path is there for the tests that choose whisper as engine; setting the path
    // alone does not choose it.
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.whisperModelPath = m_whisper.modelPath();
    return settings;
}

VoiceSettings tst_MeetingRecording::microphoneOnlySettings() const
{
    VoiceSettings settings = defaultSettings();
    settings.captureSystemAudioInMeetings = false;
    return settings;
}

std::unique_ptr<VoiceStudioViewModel> tst_MeetingRecording::makeModel(const VoiceSettings &settings,
                                                                      const QString &store)
{
    // The settings reach the model by way of the disk: they are written into the folder first, and
    // the model's storage is then opened on the same folder. A change to `settings` after this
    // call has no effect on the model.
    const QString folder = store.isEmpty() ? storeFolder() : store;
    VoiceStorageService(folder).saveSettings(settings);
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(folder);
    // The logger, clock and telemetry are passed as plain pointers and stay owned by the fixture,
    // whereas the storage is moved into the model. The fixture's folder and clock therefore have
    // to outlive the model.
    services.logger = &m_folder->logger;
    services.clock = &m_clock;
    services.telemetry = &m_folder->telemetry;
    // The view model calls this whenever it needs a recogniser, for a dictation as well as for a
    // meeting. The order of the steps counts: the hook first, then the list, then the hand-over,
    // so the session is complete by the time the model sees it and is found by its place in
    // m_sessions.
    services.makeLiveSession = [this] {
        auto session = std::make_shared<ScriptedLiveSession>();
        if (m_prepareSession)
            m_prepareSession(*session);
        m_sessions.append(session);
        return std::shared_ptr<LiveSpeechSession>(session);
    };
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

void tst_MeetingRecording::startRecording(VoiceStudioViewModel &model, const std::optional<QString> &title)
{
    // Starting is asynchronous, so the call returns before the recorder runs. The wait spins the
    // event loop in real time, up to ten seconds, and leaves the fake clock alone: the meeting
    // begins at elapsed time zero.
    model.startMeeting(title);
    QTRY_VERIFY_WITH_TIMEOUT(model.isMeetingRecording(), 10000);
}

void tst_MeetingRecording::say(const QString &text, int session)
{
    // A negative `session` means the newest one, which is the running meeting's in most tests. An
    // index reaches an older recogniser, such as that of a meeting already stopped. Delivering the
    // posted events here lets the caller compare segments and draft on its next line without
    // waiting.
    QVERIFY(!m_sessions.isEmpty());
    m_sessions.at(session < 0 ? m_sessions.size() - 1 : session)->partial(text);
    QCoreApplication::sendPostedEvents();
}

void tst_MeetingRecording::sayAtTimes(const QStringList &steps)
{
    for (const QString &step : steps) {
        // The split is at the first bar, and the text after it is passed on unaltered: "1| \n "
        // advances one second and sends blanks. The clock moves before the text is said, so a
        // commit caused by a step bears the time at the end of that step.
        const qsizetype bar = step.indexOf(QLatin1Char('|'));
        m_clock.advance(step.left(bar).toDouble());
        say(step.mid(bar + 1));
    }
}

void tst_MeetingRecording::stopMeeting(VoiceStudioViewModel &model)
{
    // The real-time limit is tied to the capture service's own wait for remaining audio, with as
    // much again to spare. Once this returns the recording is whole, but the transcript or the
    // summary may still be in the making; waitForQuiet() covers those.
    model.stopMeeting();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
}

void tst_MeetingRecording::waitForQuiet(VoiceStudioViewModel &model)
{
    // A counter and not a flag, since a second meeting may be stopped while the first is still
    // finishing; zero means that both are through. The summary check afterwards makes sure that
    // the model also tells its views that nothing is going on any more.
    QTRY_COMPARE_WITH_TIMEOUT(model.m_runningMeetingFinishes, 0, 15000);
    QVERIFY(!model.isSummarizingMeeting());
}

bool tst_MeetingRecording::logged(const QString &text) const
{
    // The whole message has to be equal, not just a part of it, and it is looked for among the
    // latest 200 entries. The text given must therefore include any ending the model adds, such as
    // "(systemAudio=true)".
    const QList<ZidiLogEntry> entries = m_folder->logger.recentEntries(200);
    return std::any_of(entries.begin(), entries.end(), [&](const ZidiLogEntry &entry) { return entry.message == text; });
}

void tst_MeetingRecording::start_data()
{
    // A row's title is normally a regular expression, because the dated default title contains the
    // day and time of the run. The "=" form is for a title that has to match character for
    // character.
    QTest::addColumn<std::optional<QString>>("customTitle");
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<bool>("systemAudio");
    QTest::addColumn<QString>("title"); // a pattern, or "=" and the exact title

    QTest::newRow("custom title, trimmed") << std::optional<QString>(QStringLiteral("  Q3 Planning \n"))
                                           << false << true << QStringLiteral("^Q3 Planning$");
    QTest::newRow("only blanks: the dated title") << std::optional<QString>(QStringLiteral(" \t\n "))
                                                  << false << true
                                                  << QStringLiteral("^Meeting · \\d\\d \\S+ \\d\\d:\\d\\d$");
    // No title at all and a title of blanks lead to the same dated form, here in the language of
    // the interface and not in that of the speech, which stays English in defaultSettings().
    QTest::newRow("no title, Turkish interface, system audio off")
        << std::optional<QString>() << true << false
        << QStringLiteral("^Toplantı · \\d\\d \\S+ \\d\\d:\\d\\d$");
    // A link may carry anything: it is stored as given, only trimmed.
    QTest::newRow("huge title with control and bidi characters")
        << std::optional<QString>(QStringLiteral(" ") + QString(500000, QChar(0x202E)) + QStringLiteral("\x07x") + QStringLiteral(" "))
        << false << true << QStringLiteral("=") + QString(500000, QChar(0x202E)) + QStringLiteral("\x07x");
}

void tst_MeetingRecording::start()
{
    QFETCH(std::optional<QString>, customTitle);
    QFETCH(bool, turkish);
    const ZidiLanguage language(turkish ? ZidiLanguage::tr : ZidiLanguage::en);
    QFETCH(bool, systemAudio);
    QFETCH(QString, title);

    VoiceSettings settings = defaultSettings();
    settings.captureSystemAudioInMeetings = systemAudio;
    const auto model = makeModel(settings);
    model->setLanguage(language);
    QList<DictionaryReplacement> dictionary;
    // Ninety entries are ten more than the recogniser is given, so the checks further down see
    // where the list is cut: "Written0" to "Written79" go through and "Written80" onwards do not.
    for (int i = 0; i < 90; ++i)
        dictionary.append(DictionaryReplacement{QUuid::createUuid(), QStringLiteral("say %1").arg(i),
                                                QStringLiteral("Written%1").arg(i), false});
    model->setDictionary(dictionary);
    QSignalSpy recording(model.get(), &VoiceStudioViewModel::isMeetingRecordingChanged);
    // The record is published before the recording flag, so a view reacting
    // to the flag finds the meeting selected.
    bool orderKept = false;
    // The state is read inside the signal, the moment at which a view would read it. Checking
    // after startRecording() would pass with either order, because by then both values are set.
    connect(model.get(), &VoiceStudioViewModel::isMeetingRecordingChanged, model.get(), [&] {
        orderKept = model->activeMeeting() && model->selectedMeetingID() == model->activeMeeting()->id;
    });

    startRecording(*model, customTitle);
    QCOMPARE(recording.size(), 1);
    QVERIFY(orderKept);
    // A copy, because the active meeting is empty after the stop, while its title is still needed
    // for the last check. The single signal counted above shows that the start did not switch the
    // flag back and forth.
    const MeetingSession meeting = *model->activeMeeting();
    if (title.startsWith(QLatin1Char('=')))
        QVERIFY(meeting.title == title.mid(1));
    else
        QVERIFY2(QRegularExpression(title).match(meeting.title).hasMatch(), qPrintable(meeting.title.left(80)));
    QVERIFY(meeting.segments.isEmpty());
    QVERIFY(!meeting.endedAt);
    QCOMPARE(model->isSystemAudioTapActive(), systemAudio);
    QVERIFY(!model->toastMessage()); // the system audio runs when asked for
    // A running meeting exists only as the active one; it enters the list when it is stopped. Its
    // audio file is there from the start, though, so the folder already holds one file.
    QVERIFY(model->meetings().isEmpty());
    QCOMPARE(recordings(), QStringList{QFileInfo(*meeting.audioFilePath).fileName()});
    QVERIFY(recordings().constFirst().startsWith(QStringLiteral("meeting-")));
    // At most 80 replacement texts, in dictionary order, reach the recogniser.
    QCOMPARE(m_sessions.size(), 1);
    // The list is checked at its two ends and in its length, which together fix both the limit and
    // the order without comparing all eighty entries.
    QCOMPARE(m_sessions.constFirst()->contextualStrings.size(), 80);
    QCOMPARE(m_sessions.constFirst()->contextualStrings.constFirst(), QStringLiteral("Written0"));
    QCOMPARE(m_sessions.constFirst()->contextualStrings.constLast(), QStringLiteral("Written79"));
    QVERIFY(logged(QStringLiteral("Meeting recording started: ") + meeting.title + QStringLiteral(" (systemAudio=")
                   + (systemAudio ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')')));
    // The suite sees the meeting while it records (a title of a megabyte
    // makes a tile too large for the readers).
    if (meeting.title.size() < 1000)
        QCOMPARE(m_folder->telemetry.readLiveTiles(QDateTime::currentDateTimeUtc(), 60).size(), 1);

    // The elapsed time follows the clock while the meeting records, and
    // keeps its last value after the stop.
    m_clock.advance(1.0);
    // The first second is counted, the one after the stop is not: the clock stands two seconds on
    // at the end, while the elapsed time still reads 1.0. The live tile has to be gone at this
    // point as well, before the meeting has finished its summary.
    QCOMPARE(model->meetingElapsedSeconds(), 1.0);
    stopMeeting(*model);
    m_clock.advance(1.0);
    QCOMPARE(model->meetingElapsedSeconds(), 1.0);
    QVERIFY(m_folder->telemetry.readLiveTiles(QDateTime::currentDateTimeUtc(), 60).isEmpty());
    waitForQuiet(*model);
    QCOMPARE(model->meetings().constFirst().title, meeting.title);
}

void tst_MeetingRecording::segmentation_data()
{
    // Steps: "<seconds to advance>|<partial text>".
    QTest::addColumn<QStringList>("steps");
    // In the form of describe(). Speech in this test comes without times from the recogniser, so a
    // segment starts at the previous commit, or at 0 for the first, ends at its own commit, and
    // lasts at least half a second.
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QString>("draft");

    // The text is said in lower case and expected with a capital: segments are tidied when they
    // are committed. The draft rows further down keep their lower case, since a draft is shown as
    // heard.
    QTest::newRow("a one-word utterance commits")
        << QStringList{QStringLiteral("1|yes.")} << QStringList{QStringLiteral("0.00-1.00 me: Yes.")} << QString();
    QTest::newRow("5 words and a full stop commit")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon.")} << QString();
    QTest::newRow("an exclamation mark commits")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon!")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon!")} << QString();
    QTest::newRow("a question mark commits")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon?")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon?")} << QString();
    QTest::newRow("5 words without a stop stay a draft")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon")} << QStringList{}
        << QStringLiteral("alpha beta gamma delta epsilon");
    QTest::newRow("21 words stay a draft") << QStringList{QStringLiteral("1|") + words(21)} << QStringList{} << words(21);
    // A guess is never final, however long: the recogniser may still rewrite it.
    QTest::newRow("a guess of 22 words stays a draft") << QStringList{QStringLiteral("1|") + words(22)} << QStringList{}
                                                       << words(22);
    QTest::newRow("first commit at once starts and lasts half a second")
        << QStringList{QStringLiteral("0|alpha beta gamma delta epsilon.")}
        << QStringList{QStringLiteral("0.00-0.50 me: Alpha beta gamma delta epsilon.")} << QString();
    // The second commit comes at 1.2 s and starts at 1.00, where the first was made. Its own time
    // would give 0.2 s, less than the shortest length, so the end becomes 1.00 + 0.5 = 1.50.
    QTest::newRow("a commit 0.2 s after the previous ends at its start + 0.5")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon."),
                       QStringLiteral("0.2|alpha beta gamma delta epsilon. one two three four five.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-1.50 me: One two three four five.")}
        << QString();
    QTest::newRow("finished utterances commit, the guess after them is the draft")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon. zeta eta")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon.")} << QStringLiteral("zeta eta");
    // Nothing is committed at 1, 2 or 3 s, and "bet" is replaced by "beta" in the draft. The full
    // stop at 4 s commits the sentence, and as no commit came before it, the segment reaches back
    // to 0.
    QTest::newRow("a guess revised and grown until its utterance ends")
        << QStringList{QStringLiteral("1|alpha bet"), QStringLiteral("1|alpha beta gamma"),
                       QStringLiteral("1|alpha beta gamma delta"), QStringLiteral("1|Alpha beta gamma delta epsilon.")}
        << QStringList{QStringLiteral("0.00-4.00 me: Alpha beta gamma delta epsilon.")} << QString();
    QTest::newRow("a guess that shrinks")
        << QStringList{QStringLiteral("1|One two three four five. six seven eight"),
                       QStringLiteral("1|One two three four five. six")}
        << QStringList{QStringLiteral("0.00-1.00 me: One two three four five.")} << QStringLiteral("six");
    // Short replies are turns of their own, not the start of the next one.
    QTest::newRow("short replies between long sentences")
        << QStringList{QStringLiteral("1|Yes indeed."), QStringLiteral("2|Yes indeed. We ship it on Monday."),
                       QStringLiteral("1|Yes indeed. We ship it on Monday. Sounds good. and"),
                       QStringLiteral("2|Yes indeed. We ship it on Monday. Sounds good. And the docs follow next week.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Yes indeed."), QStringLiteral("1.00-3.00 me: We ship it on Monday."),
                       QStringLiteral("3.00-4.00 me: Sounds good."),
                       QStringLiteral("4.00-6.00 me: And the docs follow next week.")}
        << QString();
    // The first sentence takes the span from 0 to the commit at 2 s. The other two start at that
    // commit time and get the shortest length, so both read 2.00-2.50. The third does not start at
    // 2.50: the start follows the last commit and not the end of the segment before.
    QTest::newRow("sentences finished together: a segment each")
        << QStringList{QStringLiteral("2|Right. Let us start with the budget. Okay. next")}
        << QStringList{QStringLiteral("0.00-2.00 me: Right."), QStringLiteral("2.00-2.50 me: Let us start with the budget."),
                       QStringLiteral("2.00-2.50 me: Okay.")}
        << QStringLiteral("next");
    // Three phrases with pauses between them: a segment each, from the end
    // of the one before.
    QTest::newRow("phrases at pauses")
        << QStringList{QStringLiteral("3|Alpha beta gamma delta epsilon."),
                       QStringLiteral("0.5|Alpha beta gamma delta epsilon. one"),
                       QStringLiteral("2.5|Alpha beta gamma delta epsilon. One two three four five."),
                       QStringLiteral("3|Alpha beta gamma delta epsilon. One two three four five. Six seven eight nine ten.")}
        << QStringList{QStringLiteral("0.00-3.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("3.00-6.00 me: One two three four five."),
                       QStringLiteral("6.00-9.00 me: Six seven eight nine ten.")}
        << QString();
    // The point in "2.5" is followed by a digit and not by a gap, and the text has no closing
    // mark, so it stays one draft. Cutting at each full stop character would have committed "We
    // ship version 2." too early.
    QTest::newRow("a decimal point ends no sentence")
        << QStringList{QStringLiteral("1|we ship version 2.5 to everyone")} << QStringList{}
        << QStringLiteral("we ship version 2.5 to everyone");
    // The recogniser rewrites what was committed: nothing is committed twice.
    QTest::newRow("a committed word rewritten")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon. zeta"),
                       QStringLiteral("1|Alfa beta gamma delta epsilon. Zeta eta theta iota kappa.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-2.00 me: Zeta eta theta iota kappa.")}
        << QString();
    // Five words are committed, but in the new partial the same sentence has six. Passing over
    // five words by count alone would leave "epsilon." at the front and store it again, so the
    // committed text has to be lined up with the new one.
    QTest::newRow("a word inserted into the committed text")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon."),
                       QStringLiteral("1|Alpha beta the gamma delta epsilon. Zeta eta theta iota kappa.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-2.00 me: Zeta eta theta iota kappa.")}
        << QString();
    // The opposite case: the sentence now has four words, and passing over five would swallow
    // "Zeta" from the next one.
    QTest::newRow("a word dropped from the committed text")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon."),
                       QStringLiteral("1|Alpha gamma delta epsilon. Zeta eta theta iota kappa.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-2.00 me: Zeta eta theta iota kappa.")}
        << QString();
    // The words are the same and only a comma, a capital and the closing mark differ. The
    // committed segment keeps its first form, ending in a full stop, and the comparison must not
    // take the change for new speech.
    QTest::newRow("punctuation and capitals changed in the committed text")
        << QStringList{QStringLiteral("1|alpha beta gamma delta epsilon."),
                       QStringLiteral("1|Alpha, beta gamma delta epsilon! Zeta eta theta iota kappa.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-2.00 me: Zeta eta theta iota kappa.")}
        << QString();
    // Nothing in the new text matches what was committed, so there is no place to line up. The
    // number of words decides instead: the first five are taken for the old sentence and the next
    // five for new speech.
    QTest::newRow("the committed text replaced: as many words are passed over")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon."),
                       QStringLiteral("1|One two three four five. Six seven eight nine ten.")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                       QStringLiteral("1.00-2.00 me: Six seven eight nine ten.")}
        << QString();
    // With fewer words than were already committed nothing is left over, so there is neither a new
    // segment nor a draft, and the stored sentence is not taken back.
    QTest::newRow("a partial shorter than the committed text adds nothing")
        << QStringList{QStringLiteral("1|Alpha beta gamma delta epsilon."), QStringLiteral("1|Alpha beta")}
        << QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon.")} << QString();
    // Nothing was said: it leaves no segment, and the next is not held back.
    QTest::newRow("a finished utterance of fillers only adds nothing")
        << QStringList{QStringLiteral("1|um uh um uh um uh."), QStringLiteral("1|um uh um uh um uh. Fine. what")}
        << QStringList{QStringLiteral("0.00-2.00 me: Fine.")} << QStringLiteral("what");
    // An hour and more of speech in one partial is one segment, cut at once.
    QTest::newRow("a partial of 100,000 words")
        << QStringList{QStringLiteral("1|") + words(100000, QStringLiteral("."))}
        << QStringList{QStringLiteral("0.00-1.00 me: Word1 ") + words(100000, QStringLiteral(".")).mid(6)} << QString();
    // The blanks arrive a second after "alpha beta" and must not clear it: an empty partial is no
    // news about the guess.
    QTest::newRow("blank partials change nothing")
        << QStringList{QStringLiteral("1|alpha beta"), QStringLiteral("1| \n ")} << QStringList{}
        << QStringLiteral("alpha beta");
}

void tst_MeetingRecording::segmentation()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, segments);
    QFETCH(QString, draft);

    VoiceSettings settings = microphoneOnlySettings();
    // Live segments are tidied the same whatever the dictation polish says.
    settings.polishMode = TextPolishMode::raw;
    // The dictionary is emptied next, so that no replacement can alter the words being compared.
    const auto model = makeModel(settings);
    model->setDictionary({});
    startRecording(*model);
    sayAtTimes(steps);
    // Compared while the meeting still records. The stop would turn the draft into a last segment,
    // and the two lists could no longer be told apart.
    QCOMPARE(describe(model->activeMeeting()->segments), segments);
    QCOMPARE(model->liveMeetingDraftSegment(), draft);
    stopMeeting(*model);
    waitForQuiet(*model);
}

void tst_MeetingRecording::segmentsStartWhereTheSpeechStarts_data()
{
    // Steps: "<seconds to advance>|<partial text>"; spans: "<start>-<end>"
    // where the recogniser heard each finished sentence.
    QTest::addColumn<QStringList>("steps");
    // Spans belong to finished sentences by position: the first span to the first sentence, and so
    // on. There may be fewer spans than sentences, in which case the remaining ones take their
    // times from the commits, as in the segmentation test.
    QTest::addColumn<QStringList>("spans");
    QTest::addColumn<QStringList>("segments");

    // The commits come a while after the speech ended, the second one long
    // after the first: the times are the speech's all the same.
    QTest::newRow("a reply and the sentence after it")
        << QStringList{QStringLiteral("5|Yes exactly."), QStringLiteral("4|Yes exactly. We ship it on Monday. and")}
        << QStringList{QStringLiteral("3.2-4.1"), QStringLiteral("4.6-7.9")}
        << QStringList{QStringLiteral("3.20-4.10 me: Yes exactly."), QStringLiteral("4.60-7.90 me: We ship it on Monday.")};
    // The span 2-2.1 keeps its start, and the shortest length moves its end to 2 + 0.5 = 2.50. The
    // commit at 3 s has no part in either number.
    QTest::newRow("a word said in a tenth of a second lasts half a second")
        << QStringList{QStringLiteral("3|Yes.")} << QStringList{QStringLiteral("2-2.1")}
        << QStringList{QStringLiteral("2.00-2.50 me: Yes.")};
    // Both sentences are committed at 6 s, yet neither begins at the commit or at 0: each takes
    // its own span, and the silence from 1.6 to 2 stays out of the transcript's times.
    QTest::newRow("sentences finished together keep their own times")
        << QStringList{QStringLiteral("6|Right. Let us start with the budget.")}
        << QStringList{QStringLiteral("1-1.6"), QStringLiteral("2-5")}
        << QStringList{QStringLiteral("1.00-1.60 me: Right."), QStringLiteral("2.00-5.00 me: Let us start with the budget.")};
    // The utterance of fillers leaves no segment but uses up the span 1-2. If it did not, "Good."
    // would be given that span in place of 4-5, and each later sentence would be off by one.
    QTest::newRow("a filler utterance keeps the times in step")
        << QStringList{QStringLiteral("3|um uh."), QStringLiteral("3|um uh. Good.")}
        << QStringList{QStringLiteral("1-2"), QStringLiteral("4-5")} << QStringList{QStringLiteral("4.00-5.00 me: Good.")};
    // Without the recogniser's times: from the commit before, as ever.
    QTest::newRow("a sentence the recogniser gives no times")
        << QStringList{QStringLiteral("5|Yes."), QStringLiteral("3|Yes. Okay then.")} << QStringList{QStringLiteral("3-3.6")}
        << QStringList{QStringLiteral("3.00-3.60 me: Yes."), QStringLiteral("5.00-8.00 me: Okay then.")};
    // A span of 5 to 4 would give a negative length. It is passed over and the times come from the
    // commits: from 0 to the commit at 2 s.
    QTest::newRow("a span ending before it starts is not used")
        << QStringList{QStringLiteral("2|Hello there.")} << QStringList{QStringLiteral("5-4")}
        << QStringList{QStringLiteral("0.00-2.00 me: Hello there.")};
}

void tst_MeetingRecording::segmentsStartWhereTheSpeechStarts()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, spans);
    QFETCH(QStringList, segments);

    VoiceSettings settings = microphoneOnlySettings();
    const auto model = makeModel(settings);
    model->setDictionary({});
    startRecording(*model);
    for (const QString &span : std::as_const(spans)) {
        const QStringList ends = span.split(QLatin1Char('-'));
        // Done after startRecording(), because the session does not exist before, and before the
        // first partial, because the times are needed when a sentence is committed. The seconds
        // count from the start of the recording.
        m_sessions.constLast()->spans.append({ends.at(0).toDouble(), ends.at(1).toDouble()});
    }
    sayAtTimes(steps);
    QCOMPARE(describe(model->activeMeeting()->segments), segments);
    stopMeeting(*model);
    waitForQuiet(*model);
}

void tst_MeetingRecording::wordsLeftAtTheStopStartWithTheirSpeech()
{
    // Said after two seconds of silence, stopped before the recogniser
    // finished the sentence: the last segment starts where the voice did.
    QTemporaryDir fixtures;
    const QString said = fixtures.filePath(QStringLiteral("said.wav"));
    const QString late = fixtures.filePath(QStringLiteral("late.wav"));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("the weather is nice today"), said));
    // The pad effect puts two seconds of silence in front of the speech and none behind it. A
    // start taken from the beginning of the recording would then be at least two seconds too early
    // and fail the check below.
    QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"), {said, late, QStringLiteral("pad"), QStringLiteral("2"),
                                                            QStringLiteral("0")}));
    VoiceSettings settings = microphoneOnlySettings();
    const auto model = makeModel(settings);
    model->setDictionary({});
    startRecording(*model);
    QVERIFY(ZidiSpeechFixtures::play(QStringLiteral("micfeed"), late));
    // Stopped once the recorder has all of the speech, however late a busy
    // machine delivers it.
    const std::optional<AudioTest::Wav> spoken = AudioTest::readWav(late);
    QVERIFY(spoken && model->activeMeeting()->audioFilePath);
    QTRY_VERIFY_WITH_TIMEOUT(AudioTest::recordedWhole(*model->activeMeeting()->audioFilePath, *spoken),
                             AudioTest::soundServerWaitMs);
    // No closing mark, so the words remain a draft and become a segment only at the stop. The
    // recogniser gives no span for them, and the fake clock has not moved, so the place of the
    // speech has to come from the recorded audio.
    say(QStringLiteral("the weather is nice"));
    stopMeeting(*model);
    waitForQuiet(*model);

    const MeetingSession stored = VoiceStorageService(storeFolder()).loadMeetings().constFirst();
    QCOMPARE(stored.segments.size(), 1);
    const std::optional<AudioTest::Wav> wav = AudioTest::readWav(*stored.audioFilePath);
    QVERIFY(wav);
    // The expected start is measured in the stored recording and not taken as 2.0 s, since
    // playback begins some time after the recorder does. There has to be a single stretch of
    // speech, otherwise the first one would not be a fair measure.
    const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples);
    QCOMPARE(stretches.size(), std::size_t(1));
    const double start = stored.segments.constFirst().startSeconds;
    // The tolerance is 0.3 s either way, far less than the two seconds of silence before the
    // speech, so a start at the beginning of the file cannot slip through.
    QVERIFY2(std::abs(start - stretches.front().first) <= 0.3,
             qPrintable(QStringLiteral("%1 against %2").arg(start).arg(stretches.front().first)));
}

void tst_MeetingRecording::storedWordsAreTheSpokenWords_data()
{
    QTest::addColumn<QString>("revision");
    QTest::addColumn<bool>("exact"); // every spoken word stored once, in order
    QTest::newRow("a guess growing a word at a time") << QStringLiteral("grows") << true;
    QTest::newRow("each new word first misheard") << QStringLiteral("misheard last word") << true;
    QTest::newRow("a guess that shrinks and grows again") << QStringLiteral("guess shrinks") << true;
    // Outside what a recogniser should do: finished text changed.
    QTest::newRow("a committed word changed, the next one dropped") << QStringLiteral("rewrites a word inside") << true;
    // Its last words changed too, and one more: one word may be stored
    // again, never a stretch of the meeting.
    QTest::newRow("a committed sentence's end rewritten") << QStringLiteral("rewrites the end") << false;
}

void tst_MeetingRecording::storedWordsAreTheSpokenWords()
{
    QFETCH(QString, revision);
    QFETCH(bool, exact);

    // Forty utterances of 6 to 17 words, no word said twice.
    QList<QStringList> utterances;
    QStringList spoken;
    for (int u = 0; u < 40; ++u) {
        QStringList words;
        // `spoken` grows only after this loop, so its size is a fixed offset and the numbers run
        // on from one utterance to the next: word0 to word5 for u = 0, then 6 + 7 = 13 words,
        // word6 to word18, for u = 1. The longest is u = 5 with 6 + 35 % 12 = 17 words.
        for (int w = 0; w < 6 + (u * 7) % 12; ++w)
            words.append(QStringLiteral("word%1").arg(spoken.size() + w));
        spoken.append(words);
        utterances.append(words);
    }
    VoiceSettings settings = microphoneOnlySettings();
    const auto model = makeModel(settings);
    model->setDictionary({});
    startRecording(*model);
    for (const QString &partial : recogniserPartials(utterances, revision)) {
        m_clock.advance(0.3);
        say(partial);
    }
    // The last utterance's guess is left to the stop.
    say(recogniserPartials(utterances, revision).constLast() + QStringLiteral(" closing words here"));
    // These words have no closing mark, so the recogniser never finishes them. They can reach the
    // store only through the stop, as one last segment.
    spoken.append({QStringLiteral("closing"), QStringLiteral("words"), QStringLiteral("here")});
    stopMeeting(*model);
    waitForQuiet(*model);

    const MeetingSession stored = VoiceStorageService(storeFolder()).loadMeetings().constFirst();
    QStringList words;
    for (const MeetingTranscriptSegment &segment : stored.segments)
        words.append(plainWords(segment.text));
    // As no word is spoken twice, a run of six that stands twice can only be speech stored a
    // second time. This check applies to every row, including the one where single words may
    // differ.
    QVERIFY2(repeatedRunOfSix(words).isEmpty(), qPrintable(repeatedRunOfSix(words)));
    if (exact) {
        // Holds for the row that changes a committed word too: the stored segment keeps what was
        // committed first, and the later "other" must neither replace a word nor be added.
        QCOMPARE(words, spoken);
        // A segment per utterance (the last with the words left at the stop).
        QCOMPARE(stored.segments.size(), utterances.size() + 1);
    } else {
        // One word at most for each rewrite.
        QVERIFY2(std::abs(words.size() - spoken.size()) <= utterances.size() / 3,
                 qPrintable(QString::number(words.size())));
    }
}

void tst_MeetingRecording::speakerOfTheAudioASegmentCovers_data()
{
    QTest::addColumn<QString>("sink"); // where the speech is played, or nothing
    QTest::addColumn<MeetingSpeaker>("speaker");
    QTest::newRow("the microphone") << QStringLiteral("micfeed") << MeetingSpeaker::me;
    QTest::newRow("the system output") << QStringLiteral("sysout") << MeetingSpeaker::remote;
    // Silence counts as the microphone's speaker. That is also the answer once speech has faded,
    // which the test uses to know that the current levels no longer show who spoke.
    QTest::newRow("silence") << QString() << MeetingSpeaker::me;
}

void tst_MeetingRecording::speakerOfTheAudioASegmentCovers()
{
    QFETCH(QString, sink);
    QFETCH(MeetingSpeaker, speaker);

    QTemporaryDir fixtures;
    const QString speech = fixtures.filePath(QStringLiteral("speech.wav"));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("the weather is nice today"), speech));
    VoiceSettings settings = defaultSettings();
    settings.captureSystemAudioInMeetings = true;
    const auto model = makeModel(settings);
    model->setDictionary({});
    startRecording(*model);
    QVERIFY(model->isSystemAudioTapActive());
    if (!sink.isEmpty()) {
        QVERIFY(ZidiSpeechFixtures::play(sink, speech));
        // This value covers the audio since the last segment was committed, unlike the snapshot
        // below, which tells of the present moment. Waiting for it makes sure that the capture has
        // heard the played speech before a sentence is committed.
        QTRY_COMPARE_WITH_TIMEOUT(model->audioCapture().dominantSpeakerSinceLastTake(), speaker,
                                  AudioTest::soundServerWaitMs);
    }
    // The utterance ends at a pause, and the partial that says so comes
    // later still: the levels of that moment are silence.
    QTRY_COMPARE_WITH_TIMEOUT(model->audioCapture().dominantSpeakerSnapshot(), MeetingSpeaker::me,
                              AudioTest::soundServerWaitMs);
    // At this moment the snapshot says "me" in each row. For speech from the system output, a
    // segment labelled "remote" can only come from the levels gathered over the audio it covers.
    say(QStringLiteral("The weather is nice today."));
    QCOMPARE(model->activeMeeting()->segments.size(), 1);
    QCOMPARE(model->activeMeeting()->segments.constFirst().speaker, speaker);
    // The next segment covers only what followed: silence.
    say(QStringLiteral("The weather is nice today. One two three four five."));
    // Committing the first segment took the gathered levels with it. If they were left in place,
    // the second segment would still be given to the remote speaker although nothing was played
    // after the first.
    QCOMPARE(model->activeMeeting()->segments.size(), 2);
    QCOMPARE(model->activeMeeting()->segments.at(1).speaker, MeetingSpeaker::me);
    stopMeeting(*model);
    waitForQuiet(*model);
}

void tst_MeetingRecording::meetingInProgressIsSavedAsItGrows()
{
    VoiceSettings settings = microphoneOnlySettings();
    const auto model = makeModel(settings);
    model->setDictionary({});
    VoiceStorageService store(storeFolder());
    startRecording(*model, QStringLiteral("Standup"));
    // Saved at the start, with nothing said yet.
    std::optional<MeetingSession> saved = store.loadMeetingInProgress();
    // A separate storage object on the same folder reads the record, as a program started after a
    // crash would. The audio path has to be in it already, or the recording could not be found
    // from the saved record.
    QVERIFY(saved);
    QCOMPARE(saved->id, model->activeMeeting()->id);
    QCOMPARE(saved->audioFilePath, model->activeMeeting()->audioFilePath);
    QVERIFY(saved->segments.isEmpty());

    m_clock.advance(1.0);
    say(QStringLiteral("Alpha beta gamma delta epsilon."));
    say(QStringLiteral("Alpha beta gamma delta epsilon. zeta"));
    model->commitManualMeetingNote(QStringLiteral("check the budget"));
    // Not at every change: a few seconds after the last save.
    QVERIFY(store.loadMeetingInProgress()->segments.isEmpty());
    // The clock now stands at 3 s, two seconds after the changes, and the delayed save has run.
    // The draft "zeta" starts at the commit at 1 s, ends at this save, and is written as the
    // sentence "Zeta.". The note and the draft both begin at 1.00, and the note, added first,
    // stays in front.
    m_clock.advance(2.0);
    saved = store.loadMeetingInProgress();
    QVERIFY(saved);
    // What a stop would store now: the draft is its last segment, and the
    // meeting ends at this save.
    QCOMPARE(describe(saved->segments),
             (QStringList{QStringLiteral("0.00-1.00 me: Alpha beta gamma delta epsilon."),
                          QStringLiteral("1.00-2.00 me: check the budget"),
                          QStringLiteral("1.00-3.00 me: Zeta.")}));
    QCOMPARE(saved->durationSeconds(), 3.0);
    // Nothing new: the end moves on now and then all the same.
    m_clock.advance(15.0);
    // 3 + 15 = 18: the saved end follows the clock even without new words. A meeting cut off in a
    // long silence would otherwise seem to have ended with its last sentence.
    QCOMPARE(store.loadMeetingInProgress()->durationSeconds(), 18.0);

    stopMeeting(*model);
    waitForQuiet(*model);
    QCOMPARE(store.loadMeetings().size(), 1);
    QVERIFY(!store.loadMeetings().constFirst().summaryMarkdown.isEmpty());
    // Once the meeting is stored, its in-progress record has to go, or the same meeting would
    // exist twice: as finished and as still running.
    QVERIFY(!store.loadMeetingInProgress());
}

void tst_MeetingRecording::notes_data()
{
    QTest::addColumn<double>("at");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("segments");

    // A note starts at the moment it is entered and lasts one second: 0.3 to 1.3. Blanks around it
    // are cut off, but unlike speech it gets no capital and no full stop.
    QTest::newRow("0.3 s in") << 0.3 << QStringLiteral("  check the budget \n")
                              << QStringList{QStringLiteral("0.30-1.30 me: check the budget")};
    QTest::newRow("at the very start") << 0.0 << QStringLiteral("first") << QStringList{QStringLiteral("0.00-1.00 me: first")};
    QTest::newRow("kept as typed, not tidied") << 2.0 << QStringLiteral("um so. ok")
                                               << QStringList{QStringLiteral("2.00-3.00 me: um so. ok")};
    QTest::newRow("only blanks") << 1.0 << QStringLiteral(" \n\t ") << QStringList{};
}

void tst_MeetingRecording::notes()
{
    QFETCH(double, at);
    QFETCH(QString, note);
    QFETCH(QStringList, segments);

    VoiceSettings settings = microphoneOnlySettings();
    const auto model = makeModel(settings);
    // No meeting records: nothing to add to.
    model->commitManualMeetingNote(QStringLiteral("lost"));
    QVERIFY(!model->activeMeeting());

    startRecording(*model);
    say(QStringLiteral("alpha beta"));
    m_clock.advance(at);
    model->commitManualMeetingNote(note);
    // The draft is not part of this list, and the note must not commit it: only the note itself
    // has become a segment.
    QCOMPARE(describe(model->activeMeeting()->segments), segments);
    // The live draft goes on where it was.
    QCOMPARE(model->liveMeetingDraftSegment(), QStringLiteral("alpha beta"));
    stopMeeting(*model);
    waitForQuiet(*model);
}

void tst_MeetingRecording::notesStandInTimeOrder_data()
{
    // Each step "<seconds to advance>|<partial text>", or "|note:<text>" for
    // a typed note.
    QTest::addColumn<QStringList>("steps");
    // The spans put the sentences at times of their own, so that a sentence committed after a note
    // can have begun before it.
    QTest::addColumn<QStringList>("spans");
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QStringList>("stored");

    // The note is typed at 1.0 + 1.5 = 2.5 s, the sentence is committed at 4.0 s but began at 0.8
    // s. It has to be put in front of a segment that is already in the list; adding it at the end
    // would give the wrong order.
    QTest::newRow("typed during a sentence")
        << QStringList{QStringLiteral("1.0|we ship"), QStringLiteral("1.5|note:check the budget"),
                       QStringLiteral("1.5|We ship the release on Monday.")}
        << QStringList{QStringLiteral("0.8-3.9")}
        << QStringList{QStringLiteral("0.80-3.90 me: We ship the release on Monday."),
                       QStringLiteral("2.50-3.50 me: check the budget")}
        << QStringList{QStringLiteral("We ship the release on Monday."), QStringLiteral("check the budget")};
    // The counterpart: the sentence begins at 1.0 s, after the note at 0.5 s, so here the order of
    // adding and the order in time are the same. The two overlap until 1.5 s, which does not
    // matter, since the start alone decides.
    QTest::newRow("typed before the sentence began")
        << QStringList{QStringLiteral("0.5|note:agenda first"), QStringLiteral("3.5|We ship the release on Monday.")}
        << QStringList{QStringLiteral("1.0-3.9")}
        << QStringList{QStringLiteral("0.50-1.50 me: agenda first"),
                       QStringLiteral("1.00-3.90 me: We ship the release on Monday.")}
        << QStringList{QStringLiteral("agenda first"), QStringLiteral("We ship the release on Monday.")};
    // "and then" is still a draft when the note is typed at 3.0 s, so the live list holds two
    // segments. At the stop it becomes a third, whose start lies before the note, and it goes
    // between the other two.
    QTest::newRow("typed during the words left at the stop")
        << QStringList{QStringLiteral("1.0|We ship the release on Monday."),
                       QStringLiteral("1.0|We ship the release on Monday. and then"),
                       QStringLiteral("1.0|note:check the budget")}
        << QStringList{QStringLiteral("0.2-0.9")}
        << QStringList{QStringLiteral("0.20-0.90 me: We ship the release on Monday."),
                       QStringLiteral("3.00-4.00 me: check the budget")}
        << QStringList{QStringLiteral("We ship the release on Monday."), QStringLiteral("And then."),
                       QStringLiteral("check the budget")};
}

// The live list, the stored meeting, the detail pane's transcript and the
// exports all list segments by when they began: a note typed while a
// sentence is said comes after that sentence, although it is added first.
void tst_MeetingRecording::notesStandInTimeOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, spans);
    QFETCH(QStringList, live);
    QFETCH(QStringList, stored);

    const auto model = makeModel(microphoneOnlySettings());
    model->setDictionary({});
    // The pane is made before the meeting starts and stays through the stop, so it has to follow
    // the model by itself from the live segments to the stored meeting.
    MeetingDetailPane pane(*model, ZidiProductPalette::deepCoral);
    startRecording(*model, QStringLiteral("Budget"));
    for (const QString &span : std::as_const(spans)) {
        const QStringList ends = span.split(QLatin1Char('-'));
        m_sessions.constLast()->spans.append({ends.at(0).toDouble(), ends.at(1).toDouble()});
    }
    for (const QString &step : std::as_const(steps)) {
        const qsizetype bar = step.indexOf(QLatin1Char('|'));
        m_clock.advance(step.left(bar).toDouble());
        // Typed notes and speech share one list of steps, which sayAtTimes() does not know about,
        // so the split at the bar is done here. The five characters of "note:" are cut off before
        // the text is entered.
        const QString said = step.mid(bar + 1);
        if (said.startsWith(u"note:"))
            model->commitManualMeetingNote(said.mid(5));
        else
            say(said);
    }
    QCOMPARE(describe(model->activeMeeting()->segments), live);
    QVERIFY(pane.isShowingLiveMeeting());
    // Compared with the model's own segments, so the order proved against the expected list just
    // above carries over to what the pane shows.
    QCOMPARE(shownTranscript(pane), transcriptLines(model->activeMeeting()->segments));
    stopMeeting(*model);
    waitForQuiet(*model);

    const MeetingSession onDisk = VoiceStorageService(storeFolder()).loadMeetings().constFirst();
    QCOMPARE(texts(onDisk.segments), stored);
    QCOMPARE(model->meetings().constFirst().segments, onDisk.segments);
    QVERIFY(!pane.isShowingLiveMeeting());
    QCOMPARE(shownTranscript(pane), transcriptLines(onDisk.segments));
    // The exports' order.
    QStringList exported;
    // In the exported text a segment is a line that opens with "**[", and its words follow the
    // first ":** ". Taking all sections from 1 on keeps the words whole even if they contain that
    // mark themselves. Headings and summary lines do not match and are left out.
    for (const QString &line : VoiceTextProcessor::exportMarkdown(onDisk, ZidiLanguage::en).split(u'\n')) {
        if (line.startsWith(u"**["))
            exported.append(line.section(QStringLiteral(":** "), 1));
    }
    QCOMPARE(exported, stored);
}

void tst_MeetingRecording::stop_data()
{
    QTest::addColumn<QStringList>("partials");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("engine");      // live, whisper
    QTest::addColumn<QString>("whisperMode"); // the fixture's mode
    QTest::addColumn<QStringList>("texts");   // "speaker: text" of the stored segments
    QTest::addColumn<bool>("fromZero");       // one segment from 0 to max(d, 1)

    // The scripted final text is "ignored" on purpose: once there is a segment, even one made from
    // the draft at the stop, the final text must not be added or put in its place.
    QTest::newRow("draft left at stop: a last segment by me")
        << QStringList{QStringLiteral("alpha beta")} << QStringLiteral("ignored") << "live" << ""
        << QStringList{QStringLiteral("me: Alpha beta.")} << false;
    QTest::newRow("no segments: the final live text")
        << QStringList{} << QStringLiteral("closing words") << "live" << ""
        << QStringList{QStringLiteral("mixed: Closing words.")} << true;
    QTest::newRow("no segments, final text blank: empty transcript")
        << QStringList{} << QStringLiteral("  ") << "live" << "" << QStringList{} << false;
    // The sources are tried in order: segments, then the recogniser's final text, then whisper.
    // This row leaves the first two empty, and a transcript that comes from one whole text is
    // marked "mixed", since no single speaker can be told.
    QTest::newRow("no segments, whisper ready: its raw text")
        << QStringList{} << QString() << "whisper" << ""
        << QStringList{QStringLiteral("mixed: Hello there. General Kenobi.")} << true;
    QTest::newRow("whisper fails: empty transcript")
        << QStringList{} << QString() << "whisper" << "fail" << QStringList{} << false;
    QTest::newRow("final live text comes before whisper")
        << QStringList{} << QStringLiteral("closing words") << "whisper" << ""
        << QStringList{QStringLiteral("mixed: Closing words.")} << true;
}

void tst_MeetingRecording::stop()
{
    QFETCH(QStringList, partials);
    QFETCH(QString, finalText);
    QFETCH(QString, engine);
    QFETCH(QString, whisperMode);
    QFETCH(QStringList, texts);
    QFETCH(bool, fromZero);

    VoiceSettings settings = microphoneOnlySettings();
    settings.preferredEngine =
        engine == u"whisper" ? TranscriptionEngineKind::whisperCLI : TranscriptionEngineKind::appleOnDevice;
    // The mode and the hook are both set before the recording starts: the hook takes effect when
    // the session is created, and the whisper fixture is run by the stop.
    m_folder->environment.set("WHISPER_FIXTURE_MODE", whisperMode.toUtf8());
    m_prepareSession = [finalText](ScriptedLiveSession &session) { session.finalText = finalText; };
    const auto model = makeModel(settings);
    startRecording(*model);
    // Kept now because the active meeting is empty after the stop. The same id then has to be the
    // selected meeting and the stored one, so the stop neither replaces the record nor loses the
    // selection.
    const QUuid id = model->activeMeeting()->id;
    for (const QString &partial : std::as_const(partials))
        say(partial);
    m_clock.advance(2.0);

    stopMeeting(*model);
    // Stored and selected once its recording is whole; the recorder and the
    // recogniser are let go.
    QVERIFY(!model->isMeetingRecording());
    QVERIFY(!model->activeMeeting());
    QVERIFY(!model->isSystemAudioTapActive());
    QCOMPARE(model->liveMeetingDraftSegment(), QString());
    QCOMPARE(model->selectedMeetingID(), std::optional(id));
    // The meeting is already on disk before the transcript and the summary are done, so the stop
    // does not depend on whisper or on the summary to keep it. The checks after waitForQuiet()
    // look at the completed record.
    QCOMPARE(VoiceStorageService(storeFolder()).loadMeetings().size(), 1);
    // A second stop does nothing.
    stopMeeting(*model);
    QCOMPARE(model->meetings().size(), 1);

    waitForQuiet(*model);
    const MeetingSession stored = VoiceStorageService(storeFolder()).loadMeetings().constFirst();
    // Memory and disk have to agree in every field, which also shows that the finished transcript
    // and summary replaced the first stored record and were not added beside it.
    QCOMPARE(model->meetings(), QList<MeetingSession>{stored});
    QCOMPARE(stored.id, id);
    QVERIFY(stored.endedAt);
    const double d = stored.durationSeconds();
    QVERIFY2(d >= 2.0, qPrintable(QString::number(d)));
    QStringList storedTexts;
    for (const MeetingTranscriptSegment &segment : stored.segments)
        storedTexts.append(rawValue(segment.speaker) + QStringLiteral(": ") + segment.text);
    QCOMPARE(storedTexts, texts);
    // Whisper hears the meeting's own recording.
    if (engine == u"whisper" && finalText.isEmpty())
        QVERIFY(zidiReadFile(m_folder->whisperArguments()).contains(QByteArray("arg=" + stored.audioFilePath->toUtf8() + '\n')));
    // A text for the whole meeting has no times of its own, so its segment runs from 0 to the
    // meeting's length, or to 1 s if the meeting was shorter.
    if (fromZero) {
        QCOMPARE(stored.segments.constFirst().startSeconds, 0.0);
        QVERIFY(stored.segments.constFirst().endSeconds >= std::max(d, 1.0));
    } else if (!texts.isEmpty()) {
        // The draft's segment ends no earlier than the meeting, and at least
        // half a second after it began.
        QVERIFY(stored.segments.constFirst().endSeconds >= d);
    }
    // The recording stays with its meeting; the summary follows the store.
    QVERIFY(QFile::exists(*stored.audioFilePath));
    // The expected summary is worked out from the segments as stored. A summary made too early,
    // before the final text or whisper's had arrived, would differ from it.
    QCOMPARE(stored.summaryMarkdown,
             VoiceTextProcessor::generateOfflineMeetingSummary(stored.segments, VoiceLanguageMode::english).summaryMarkdown);
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Offline meeting summary generated.")));
    QVERIFY(m_sessions.constFirst()->cancelled);
}

void tst_MeetingRecording::starts_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a second start while the first awaits its permissions") << QStringLiteral("double");
    QTest::newRow("a dictation press while a meeting starts") << QStringLiteral("dictation-during-start");
    QTest::newRow("a meeting start cancels a listening dictation") << QStringLiteral("meeting-during-dictation");
    QTest::newRow("a meeting start keeps a dictation being transcribed") << QStringLiteral("meeting-during-finish");
    QTest::newRow("a start while a meeting records") << QStringLiteral("while-recording");
}

void tst_MeetingRecording::starts()
{
    QFETCH(QString, action);
    VoiceSettings settings = microphoneOnlySettings();
    // A finished dictation's text goes to the clipboard of this process.
    settings.autoInjectIntoActiveApp = false;
    const auto model = makeModel(settings);

    if (action == u"double") {
        // Both calls come before the event loop runs again, so the second finds the first still
        // starting. Had it been accepted, the title, the number of recordings or the number of
        // sessions in the common checks would differ.
        model->startMeeting(QStringLiteral("first"));
        model->startMeeting(QStringLiteral("second"));
    } else if (action == u"dictation-during-start") {
        model->startMeeting(QStringLiteral("first"));
        // The press must have no effect while the microphone is being taken for the meeting:
        // further down the dictation is idle and there is a single session, the meeting's.
        model->toggleDictation();
    } else if (action == u"meeting-during-dictation") {
        model->toggleDictation();
        QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening, 10000);
        model->startMeeting(QStringLiteral("first"));
        // Checked without waiting: the dictation is given up inside the call, before the meeting's
        // recorder starts. Its session stays in the list, so this row ends with two sessions.
        QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    } else if (action == u"meeting-during-finish") {
        model->toggleDictation();
        QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening, 10000);
        // The reference is to the session itself, which the fixture's shared pointer keeps alive,
        // and so it stays valid when the meeting's session is appended to the list. The final text
        // is held back to keep the dictation in its transcribing state for as long as the test
        // needs.
        ScriptedLiveSession &dictation = *m_sessions.constFirst();
        dictation.finalText = QStringLiteral("ship the build on friday");
        dictation.holdFinal = true;
        model->toggleDictation();
        QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::transcribing));
        model->startMeeting(QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 10000);
        QVERIFY(!dictation.cancelled);
        // The recogniser's words arrive while the meeting records: they are
        // stored and handed on, not thrown away.
        dictation.releaseFinal();
        // Dictations have a counter of their own, apart from that of the meetings. The meeting is
        // still recording here, so waitForQuiet() would be the wrong wait.
        QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, 15000);
        QCOMPARE(model->history().size(), 1);
        QCOMPARE(model->history().constFirst().rawText, dictation.finalText);
        QCOMPARE(VoiceStorageService(storeFolder()).loadHistory(), model->history());
        QCOMPARE(model->dictationStatus(), DictationStatus::copiedToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), model->history().constFirst().finalText);
        // The notice that the text was copied goes away after this time. Without the step the
        // dictation would not be idle yet in the common check below.
        m_clock.advance(VoiceStudioViewModel::hudDismissSeconds);
    } else {
        startRecording(*model, QStringLiteral("first"));
        model->startMeeting(QStringLiteral("second"));
        QVERIFY(!model->isStartingCapture());
    }
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 10000);
    QTRY_VERIFY(!model->isStartingCapture());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(model->activeMeeting()->title, QStringLiteral("first"));
    QCOMPARE(recordings().size(), 1);
    QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    const qsizetype sessions = m_sessions.size();
    // The two actions that begin with a running dictation used one recogniser for it and one for
    // the meeting. In the other rows the refused call must not have created a second.
    QCOMPARE(sessions, action.startsWith(u"meeting-during") ? 2 : 1);
    stopMeeting(*model);
    waitForQuiet(*model);
    QCOMPARE(model->meetings().size(), 1);
}

void tst_MeetingRecording::partialsOfTheStoppedMeetingAreDropped()
{
    VoiceSettings settings = microphoneOnlySettings();
    // Each stopped meeting stays unfinished until its final text is released, so two meetings can
    // be in progress at once, one finishing and one recording.
    m_prepareSession = [](ScriptedLiveSession &session) { session.holdFinal = true; };
    const auto model = makeModel(settings);
    startRecording(*model, QStringLiteral("first"));
    stopMeeting(*model);
    // The next meeting starts while the first one's recogniser still finishes.
    startRecording(*model, QStringLiteral("second"));
    QCOMPARE(m_sessions.size(), 2);
    // Session 0 belongs to the first meeting. Its words must reach neither the draft nor the
    // segments of the second, which is why a partial has to be tied to the session it came from
    // and not to whatever meeting is running.
    say(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma "
                       "tau upsilon phi chi"),
        0);
    QCOMPARE(model->liveMeetingDraftSegment(), QString());
    QVERIFY(model->activeMeeting()->segments.isEmpty());
    say(QStringLiteral("one two"), 1);
    QCOMPARE(model->liveMeetingDraftSegment(), QStringLiteral("one two"));

    m_sessions.at(0)->releaseFinal();
    stopMeeting(*model);
    m_sessions.at(1)->releaseFinal();
    waitForQuiet(*model);
    QCOMPARE(model->meetings().size(), 2);
    // The second meeting has its draft "one two" to turn into a segment, so the empty one is the
    // first. It stands at index 1, which shows that the list has the newest meeting in front, and
    // that the late words were not added to the stopped meeting either.
    QVERIFY(model->meetings().at(1).segments.isEmpty());
}

void tst_MeetingRecording::quittingDuringASleepingWhisperKeepsTheMeeting()
{
    VoiceSettings settings = microphoneOnlySettings();
    settings.preferredEngine = TranscriptionEngineKind::whisperCLI;
    m_folder->environment.set("WHISPER_FIXTURE_MODE", "hang");
    const auto model = makeModel(settings);
    startRecording(*model);
    stopMeeting(*model);
    // The fixture writes its arguments when it is run, so the file shows that whisper has really
    // been started and the shutdown below meets a tool that does not answer.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_folder->whisperArguments()), 10000);
    model->shutdown();
    waitForQuiet(*model);
    const QList<MeetingSession> stored = VoiceStorageService(storeFolder()).loadMeetings();
    QCOMPARE(stored.size(), 1);
    // No words were heard, so the meeting is kept with an empty transcript and the summary that an
    // empty transcript gives, along with its recording.
    QVERIFY(stored.constFirst().segments.isEmpty());
    QCOMPARE(stored.constFirst().summaryMarkdown,
             VoiceTextProcessor::generateOfflineMeetingSummary({}, VoiceLanguageMode::english).summaryMarkdown);
}

void tst_MeetingRecording::quitStoresTheOfflineSummaryAtOnce_data()
{
    QTest::addColumn<QString>("atQuit");
    QTest::newRow("recording") << QStringLiteral("recording");
    QTest::newRow("stopped, the recogniser still finishing") << QStringLiteral("final text awaited");
    QTest::newRow("stopped, the AI still summarizing") << QStringLiteral("AI summary awaited");
}

// shutdown() runs once the event loop has ended: nothing it leaves to the
// loop would ever run. The meeting is stored with its offline summary by
// the time it returns, and nothing marks it unfinished.
void tst_MeetingRecording::quitStoresTheOfflineSummaryAtOnce()
{
    QFETCH(QString, atQuit);
    VoiceSettings settings = microphoneOnlySettings();
    ZidiLocalHttpServer chat;
    if (atQuit == u"AI summary awaited") {
        // The local server takes the place of the AI service and keeps its answer back, which
        // holds the meeting in its summarizing state until releaseHeld().
        QVERIFY(chat.listen());
        useHeldAISummary(settings, chat);
    }
    m_prepareSession = [](ScriptedLiveSession &session) { session.holdFinal = true; };
    const auto model = makeModel(settings);
    model->setDictionary({});
    VoiceStorageService store(storeFolder());
    startRecording(*model, QStringLiteral("Planning"));
    m_clock.advance(1.0);
    say(QStringLiteral("We will send the report tomorrow. and then"));
    if (atQuit != u"recording") {
        stopMeeting(*model);
        if (atQuit == u"AI summary awaited") {
            // The summary is asked for only after the final text is in, so the recogniser is let
            // go first in this row. A request seen by the server is the sign that the summary is
            // now being waited for.
            m_sessions.constLast()->releaseFinal();
            QTRY_VERIFY_WITH_TIMEOUT(!chat.requests().isEmpty(), 15000);
        }
        // The state before the quit: the meeting is stored, its summary is still empty. The
        // summary found after the shutdown was therefore written by the shutdown.
        QVERIFY(store.loadMeetings().value(0).summaryMarkdown.isEmpty());
    }

    model->shutdown();
    // Read straight after the call, with no event loop in between. The second segment is the draft
    // "and then": it starts at the commit at 1.0 s, the meeting ends at that same moment, and the
    // shortest length makes it 1.00-1.50.
    const QList<MeetingSession> stored = store.loadMeetings();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(describe(stored.constFirst().segments),
             (QStringList{QStringLiteral("0.00-1.00 me: We will send the report tomorrow."),
                          QStringLiteral("1.00-1.50 me: And then.")}));
    const OfflineMeetingSummary offline =
        VoiceTextProcessor::generateOfflineMeetingSummary(stored.constFirst().segments, VoiceLanguageMode::english);
    QCOMPARE(stored.constFirst().summaryMarkdown, offline.summaryMarkdown);
    QCOMPARE(stored.constFirst().actionItems, offline.actionItems);
    QVERIFY(!store.loadMeetingInProgress());
    QVERIFY(m_sessions.constLast()->cancelled);

    // Answers that come after all change nothing.
    m_sessions.constLast()->releaseFinal();
    chat.releaseHeld();
    waitForQuiet(*model);
    // The wait runs the event loop, so a late final text or AI answer would have its chance to be
    // applied. The stored list has to be the same as before, the offline summary included.
    QCOMPARE(store.loadMeetings(), stored);
}

void tst_MeetingRecording::recorderFailureStoresWhatWasRecorded()
{
    // A recording that can no longer be written is the one trouble of the
    // recorder a meeting cannot wait out (the sound server's it does).
    AudioTest::SmallDisk disk(4 * 1024 * 1024);
    if (!disk.isValid())
        QSKIP("this process may not mount a small file system");
    // The whole store is on the small disk, so filling it stops the recording as well as the
    // saving of the meeting's record. That is why the wait below is for the meeting to end by
    // itself and not for a stop.
    const QString store = disk.filePath(QStringLiteral("store"));
    const auto model = makeModel(microphoneOnlySettings(), store);
    startRecording(*model);
    say(QStringLiteral("alpha beta gamma delta epsilon."));
    say(QStringLiteral("alpha beta gamma delta epsilon. zeta"));
    QVERIFY(disk.fill());
    QTRY_VERIFY_WITH_TIMEOUT(!model->isMeetingRecording(), AudioTest::soundServerWaitMs);
    // Told until the user has seen it, whatever toasts come and go meanwhile.
    const std::optional<QString> notice = model->meetingEndNotice();
    QVERIFY(notice);
    QVERIFY2(notice->contains(QStringLiteral("the disk is full")), qPrintable(*notice));
    // The space is given back before the clock passes the retry time, so that a save which failed
    // on the full disk can succeed when it is tried again. Only then is there a stored meeting to
    // read.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    m_clock.advance(VoiceStudioViewModel::saveRetrySeconds);
    waitForQuiet(*model);
    // Ten times the life of a toast goes by and the notice still stands; it goes only when it is
    // dismissed at the end of the test.
    m_clock.advance(10 * VoiceStudioViewModel::toastSeconds);
    QCOMPARE(model->meetingEndNotice(), notice);
    const MeetingSession stored = VoiceStorageService(store).loadMeetings().constFirst();
    // The draft "zeta" is kept as a second segment here too, just as with a stop by the user.
    QCOMPARE(stored.segments.size(), 2);
    QCOMPARE(stored.segments.at(1).text, QStringLiteral("Zeta."));
    QVERIFY(QFile::exists(*stored.audioFilePath));
    QVERIFY(logged(QStringLiteral("Meeting capture stopped: Audio capture stopped: the disk is full; the recording was "
                                  "kept up to that point.")));
    model->dismissMeetingEndNotice();
    QVERIFY(!model->meetingEndNotice());
}

void tst_MeetingRecording::stopWhileWaitingForTheSoundServer_data()
{
    QTest::addColumn<bool>("kill");
    QTest::newRow("server held still") << false;
    QTest::newRow("server gone") << true;
}

void tst_MeetingRecording::stopWhileWaitingForTheSoundServer()
{
    QFETCH(bool, kill);
    // The server is shared with the tests that follow, so it is brought back on every way out,
    // also when a check fails and returns early. The model is declared after the guard and so is
    // destroyed before the server is let go or restarted.
    auto serverBack = qScopeGuard([&] {
        m_sound.freeze(false);
        if (kill)
            QVERIFY(m_sound.restart());
    });
    const auto model = makeModel(defaultSettings());
    startRecording(*model);
    const QUuid id = model->activeMeeting()->id;
    // One sentence committed and one word left as a draft before the server fails, so both kinds
    // of text have to come through the stop.
    say(QStringLiteral("alpha beta gamma delta epsilon."));
    say(QStringLiteral("alpha beta gamma delta epsilon. zeta"));
    if (kill)
        m_sound.kill();
    else
        m_sound.freeze(true);
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingWaitingForAudio(), AudioTest::soundServerWaitMs);
    // Waiting is no end: the meeting records on.
    QVERIFY(model->isMeetingRecording());
    QVERIFY(logged(QStringLiteral("Meeting waits for audio: the sound server stalled or went away.")));

    // The user's stop answers at once, without a word from the server; a
    // server gone is stored as soon as its loss is seen (a busy machine may
    // show the stall before the closed connection), and one held still
    // once the recording has waited its limit for what it might still hold.
    // Held still, it may be shown finishing while what the server may hold
    // is waited for; on a busy machine the capture can see nothing left to
    // wait for by the stop (the stream given up, or its last audio still
    // recent), and then stores at once. Either way it is stored, whole.
    model->stopMeeting();
    // The model is called directly and not through stopMeeting(), because these states have to
    // hold as soon as the call returns, before any waiting.
    QVERIFY(!model->isMeetingRecording());
    QVERIFY(!model->isMeetingWaitingForAudio());
    QTRY_COMPARE_WITH_TIMEOUT(VoiceStorageService(storeFolder()).loadMeetings().size(), 1,
                              2 * AudioCaptureService::drainQuietMs);
    waitForQuiet(*model);
    // The notice is for meetings that end without the user's doing. Here the user stopped it, so
    // the trouble with the server is not reported as the reason for the end.
    QVERIFY(!model->meetingEndNotice());
    const MeetingSession stored = VoiceStorageService(storeFolder()).loadMeetings().constFirst();
    QCOMPARE(stored.id, id);
    QCOMPARE(texts(stored.segments), (QStringList{QStringLiteral("Alpha beta gamma delta epsilon."),
                                                  QStringLiteral("Zeta.")}));
    QVERIFY(QFile::exists(*stored.audioFilePath));
}

void tst_MeetingRecording::captureStartFailureKeepsNoRecord()
{
    // A sound server without any device: the recorder cannot start.
    m_sound.kill();
    QVERIFY(m_sound.start(AudioTest::PrivateSoundServer::Layout::NoDevices));
    const auto model = makeModel(defaultSettings());
    model->startMeeting(QStringLiteral("lost"));
    // The failure arrives later than the call, so the test waits for the starting state to end and
    // not for a recording. Nothing may be left then: no active or stored meeting and no audio
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(!model->isStartingCapture(), 10000);
    QVERIFY(!model->isMeetingRecording());
    QVERIFY(!model->activeMeeting());
    QVERIFY(model->toastIsError());
    QVERIFY(model->toastMessage());
    QVERIFY(model->meetings().isEmpty());
    QVERIFY(recordings().isEmpty());
    QCOMPARE(m_sessions.size(), 1);
    // The recogniser was created before the recorder turned out not to start, so it has to be
    // cancelled, or it would go on listening for a meeting that does not exist.
    QVERIFY(m_sessions.constFirst()->cancelled);
    m_sound.kill();
    // The later tests need the server with its usual devices, so the one without any is ended and
    // a normal one started in its place.
    QVERIFY(m_sound.start());
}

void tst_MeetingRecording::unheardLanguageSaysWhatToDo_data()
{
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QByteArray>("systemLanguage");
    QTest::addColumn<ZidiLanguage>("interface");
    QTest::addColumn<bool>("whisper");
    QTest::addColumn<QString>("toast"); // empty: none

    const ZidiLanguage en = ZidiLanguage::en;
    // The recogniser's own words stand in the middle, between what this means for the recording
    // and what the user can do about it. Both are in the language of the interface, while the
    // recogniser's part is translated in the Turkish row as well.
    const QString english = QStringLiteral("Recording without a transcript: PocketSphinx speech recognizer is currently "
                                           "unavailable for locale tr-TR. Choose English, or set up Whisper in "
                                           "Dictionary & Engine.");
    QTest::newRow("Turkish chosen") << VoiceLanguageMode::turkish << QByteArray() << en << false << english;
    QTest::newRow("auto on a Turkish system")
        << VoiceLanguageMode::automatic << QByteArray("tr_TR") << ZidiLanguage(ZidiLanguage::tr) << false
        << "Transkript olmadan kaydediliyor: tr-TR dili için PocketSphinx konuşma tanıma şu anda kullanılamıyor. "
           "İngilizce'yi seçin veya Sözlük & Motor bölümünde Whisper'ı kurun.";
    // Whisper fills the transcript after the stop.
    QTest::newRow("Turkish with Whisper ready") << VoiceLanguageMode::turkish << QByteArray() << en << true << "";
}

void tst_MeetingRecording::unheardLanguageSaysWhatToDo()
{
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QByteArray, systemLanguage);
    QFETCH(ZidiLanguage, interface);
    QFETCH(bool, whisper);
    QFETCH(QString, toast);

    // Set before the model is made, so that the automatic mode finds this system language when it
    // chooses the locale.
    m_folder->environment.set("LANGUAGE", systemLanguage);
    // The recogniser refuses the language as PocketSphinx does.
    m_prepareSession = [](ScriptedLiveSession &session) {
        session.startError = QStringLiteral("PocketSphinx speech recognizer is currently unavailable for locale tr-TR.");
    };
    VoiceSettings settings = defaultSettings();
    settings.language = language;
    settings.preferredEngine = whisper ? TranscriptionEngineKind::whisperCLI : TranscriptionEngineKind::appleOnDevice;
    const auto model = makeModel(settings);
    model->setLanguage(interface);
    startRecording(*model);
    // startRecording() has already shown that the meeting records in spite of the refused
    // language, so the toast is advice and not an error. With whisper ready there must be none,
    // because a transcript is still to come.
    QCOMPARE(model->toastMessage(), toast.isEmpty() ? std::optional<QString>() : std::optional(toast));
    QVERIFY(!model->toastIsError());
    stopMeeting(*model);
    waitForQuiet(*model);
}

// The macro supplies main() with the application object that the clipboard and the detail pane
// need. The .moc file has to be included after it because the test class, with its Q_OBJECT, is
// declared in this source file and not in a header.
QTEST_MAIN(tst_MeetingRecording)
#include "tst_MeetingRecording.moc"
