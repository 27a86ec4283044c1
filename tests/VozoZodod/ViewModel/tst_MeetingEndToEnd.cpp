// Meetings on real parts only: espeak-ng speech played into the test sound
// server's microphone sink and its default output, captured (with the system
// audio), heard by PocketSphinx, cut into segments at the pauses, stored and
// exported.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "RedaZav/Foundation/ZidiSchedulerCount.h"
#include "RedaZav/Foundation/ZidiTurnDeadline.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZodod/ViewModel/MeetingPhraseSupport.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace MeetingTest;

namespace {

// Phrases PocketSphinx hears well from this voice; the two passages share no
// word longer than three letters.
const QString localPassage = QStringLiteral(
    "the quick brown fox jumps over the lazy dog. hello there my friend. the quick brown fox jumps over the lazy dog. "
    "where is the station. hello there my friend");
const QString remotePassage = QStringLiteral(
    "the weather is nice today so we can walk to the park. open the front door. the weather is nice today so we can "
    "walk to the park. open the front door. the weather is nice today so we can walk to the park");

// Whether the segment is `passage` said by `speaker`: three or more of its
// longer words, and more of them than of `other`.
bool saidBy(const MeetingTranscriptSegment &segment, MeetingSpeaker speaker, const QString &passage,
            const QString &other)
{
    const int words = fromPassage(segment.text, passage);
    return segment.speaker == speaker && words >= 3 && words > fromPassage(segment.text, other);
}

// Whether the recording meeting has cut such a segment yet.
bool hasCut(const VoiceStudioViewModel &model, MeetingSpeaker speaker, const QString &passage, const QString &other)
{
    const std::optional<MeetingSession> &meeting = model.activeMeeting();
    return meeting
        && std::any_of(meeting->segments.cbegin(), meeting->segments.cend(),
                       [&](const MeetingTranscriptSegment &segment) { return saidBy(segment, speaker, passage, other); });
}

// Looks as a caller's timer does until `done` holds or `deadline` runs out;
// whether it holds.
bool holdsWithin(ZidiTurnDeadline &deadline, const std::function<bool()> &done)
{
    while (!done() && !deadline.hasExpired())
        QTest::qWait(int(std::max<qint64>(deadline.nextLookMs(), 1)));
    return done();
}

// Storage, log and live tiles of one test function.
struct MeetingFolder
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), environment.root() + QStringLiteral("/logs")};
    ZidiSuiteTelemetryBus telemetry{environment.root() + QStringLiteral("/telemetry")};
    const QString store = environment.root() + QStringLiteral("/store");
};

} // namespace

class tst_MeetingEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void meetingWithTheSystemAudio();
    void phrasesWithPauses();
    void shortRepliesAlternatingWithLongSentences();
    void meetingGoesOnThroughSoundServerTrouble_data();
    void meetingGoesOnThroughSoundServerTrouble();
    void transcriptDoesNotWaitForTheRecogniser_data();
    void transcriptDoesNotWaitForTheRecogniser();
    void whatTheServerHeldAtTheStopIsTheMeetings_data();
    void whatTheServerHeldAtTheStopIsTheMeetings();

private:
    // Plays the phrase at its pace and notes when it began on `wall`; false
    // when it could not be played so.
    bool say(MeetingPhrase &phrase, const QElapsedTimer &wall);
    // Plays silence into `sink` until a replay takes its length, for a
    // minute at most: false when none did.
    bool waitForPace(const QString &sink);
    // Returns once it has played; `whilePlaying` runs once it has begun.
    void play(const QString &sink, const QString &path, const std::function<void()> &whilePlaying = {});
    // `text` spoken (by Festival's voice when `natural`, else espeak-ng's),
    // followed by `pauseSeconds` of silence; made once per name, empty on
    // failure.
    QString pausedSpeech(const QString &text, const QString &name, double pauseSeconds, bool natural = false);
    // PocketSphinx, English, no dictionary; `chooseExportFile` as given.
    std::unique_ptr<VoiceStudioViewModel>
    makeModel(MeetingFolder &folder, bool systemAudio,
              std::function<std::optional<QString>(const QString &, const QStringList &)> chooseExportFile);

    AudioTest::PrivateSoundServer m_sound;
    QTemporaryDir m_fixtures;
    QString m_silence;
    static constexpr qint64 silenceMs = 500;
};

void tst_MeetingEndToEnd::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
    QVERIFY(ZidiSpeechFixtures::makeSpeech(localPassage, m_fixtures.filePath(QStringLiteral("local.wav"))));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(remotePassage, m_fixtures.filePath(QStringLiteral("remote.wav"))));
    m_silence = m_fixtures.filePath(QStringLiteral("silence.wav"));
    QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"),
                                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                     QStringLiteral("-c"), QStringLiteral("1"), m_silence, QStringLiteral("trim"),
                                     QStringLiteral("0"), QString::number(double(silenceMs) / 1000.0)}));
}

bool tst_MeetingEndToEnd::say(MeetingPhrase &phrase, const QElapsedTimer &wall)
{
    // A test sink catching up on a long stall of its server plays what it
    // is given at once, faster than anyone hears it (no real device does),
    // into the stall's past: the phrase is played once the sink plays
    // silence at its pace, and again should it still end early.
    const qint64 lasts = lastsMs(phrase);
    if (lasts <= 0)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!waitForPace(phrase.sink))
            return false;
        const qint64 started = wall.elapsed();
        play(phrase.sink, phrase.file);
        if (wall.elapsed() - started >= lasts * 9 / 10) {
            phrase.playedAt = beganAt(wall, started, lasts);
            return true;
        }
        qWarning("\"%s\" into %s ended after %lld ms of its %lld ms", qPrintable(phrase.text), qPrintable(phrase.sink),
                 wall.elapsed() - started, lasts);
    }
    qWarning("\"%s\" was never played at its pace into %s", qPrintable(phrase.text), qPrintable(phrase.sink));
    return false;
}

bool tst_MeetingEndToEnd::waitForPace(const QString &sink)
{
    QElapsedTimer trying;
    trying.start();
    while (trying.elapsed() < 60000) {
        QElapsedTimer played;
        played.start();
        play(sink, m_silence);
        if (played.elapsed() >= silenceMs * 9 / 10)
            return true;
    }
    qWarning("%s played no silence at its pace within a minute", qPrintable(sink));
    return false;
}

void tst_MeetingEndToEnd::play(const QString &sink, const QString &path, const std::function<void()> &whilePlaying)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, path});
    QVERIFY(player.waitForStarted(10000));
    if (whilePlaying)
        whilePlaying();
    // The GUI thread keeps taking partial results while the sound plays.
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 60000);
    QCOMPARE(player.exitCode(), 0);
}

QString tst_MeetingEndToEnd::pausedSpeech(const QString &text, const QString &name, double pauseSeconds, bool natural)
{
    return MeetingTest::pausedSpeech(m_fixtures, text, name, pauseSeconds, natural);
}

std::unique_ptr<VoiceStudioViewModel> tst_MeetingEndToEnd::makeModel(
    MeetingFolder &folder, bool systemAudio,
    std::function<std::optional<QString>(const QString &, const QStringList &)> chooseExportFile)
{
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.captureSystemAudioInMeetings = systemAudio;
    VoiceStorageService(folder.store).saveSettings(settings);
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(folder.store);
    services.logger = &folder.logger;
    services.telemetry = &folder.telemetry;
    services.chooseExportFile = std::move(chooseExportFile);
    auto model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    model->setDictionary({});
    return model;
}

void tst_MeetingEndToEnd::meetingWithTheSystemAudio()
{
    MeetingFolder folder;
    QString exported;
    const auto model = makeModel(folder, true, [&](const QString &name, const QStringList &) {
        exported = folder.environment.root() + QLatin1Char('/') + name;
        return std::optional(exported);
    });
    const QString &store = folder.store;

    model->startMeeting(QStringLiteral("Sync"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    QVERIFY(model->isSystemAudioTapActive());
    // The recogniser runs behind the sound, further on a busy machine: wait
    // for the local words before the far side talks ...
    play(QStringLiteral("micfeed"), m_fixtures.filePath(QStringLiteral("local.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(hasCut(*model, MeetingSpeaker::me, localPassage, remotePassage), 60000);
    // ... and let the far side talk until its words are cut.
    for (int plays = 0; plays < 4 && !hasCut(*model, MeetingSpeaker::remote, remotePassage, localPassage); ++plays)
        play(QStringLiteral("sysout"), m_fixtures.filePath(QStringLiteral("remote.wav")));
    model->stopMeeting();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);

    const MeetingSession meeting = VoiceStorageService(store).loadMeetings().constFirst();
    QString heard;
    bool localByMe = false;
    bool remoteByRemote = false;
    for (const MeetingTranscriptSegment &segment : meeting.segments) {
        heard += rawValue(segment.speaker) + QStringLiteral(": ") + segment.text + QLatin1Char('\n');
        localByMe |= saidBy(segment, MeetingSpeaker::me, localPassage, remotePassage);
        remoteByRemote |= saidBy(segment, MeetingSpeaker::remote, remotePassage, localPassage);
    }
    QVERIFY2(localByMe && remoteByRemote, qPrintable(heard));

    // The recording holds both voices: speech in well over a passage's time.
    const std::optional<AudioTest::Wav> wav = AudioTest::readWav(*meeting.audioFilePath);
    QVERIFY(wav);
    const std::optional<AudioTest::Wav> local = AudioTest::readWav(m_fixtures.filePath(QStringLiteral("local.wav")));
    const std::optional<AudioTest::Wav> remote = AudioTest::readWav(m_fixtures.filePath(QStringLiteral("remote.wav")));
    const auto loudWindows = [](const std::vector<float> &samples) {
        int count = 0;
        for (std::size_t start = 0; start + 160 <= samples.size(); start += 160)
            count += AudioTest::decibels(AudioTest::rms(samples, start, start + 160)) > -40.0;
        return count;
    };
    QVERIFY2(loudWindows(wav->samples) > std::max(loudWindows(local->samples), loudWindows(remote->samples)) * 3 / 2,
             qPrintable(QString::number(loudWindows(wav->samples))));

    model->exportMeetingMarkdown(meeting);
    const QString markdown = QString::fromUtf8(zidiReadFile(exported));
    for (const MeetingTranscriptSegment &segment : meeting.segments)
        QVERIFY2(markdown.contains(segment.text), qPrintable(markdown));
    QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d")).match(markdown).hasMatch(), qPrintable(markdown));
    model->exportMeetingSRT(meeting);
    const QString srt = QString::fromUtf8(zidiReadFile(exported));
    QVERIFY2(srt.startsWith(QStringLiteral("1\n")), qPrintable(srt));
    QVERIFY2(srt.contains(QStringLiteral("\n\n2\n")), qPrintable(srt));
}

void tst_MeetingEndToEnd::phrasesWithPauses()
{
    // Three phrases with pauses of about 2.5 s between them.
    const QStringList phrases{QStringLiteral("the quick brown fox jumps over the lazy dog"),
                              QStringLiteral("hello there my friend how are you"),
                              QStringLiteral("the weather is nice today so we can walk to the park")};
    QStringList parts;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        parts.append(pausedSpeech(phrases.at(i), QStringLiteral("phrase%1").arg(i), 1.7));
        QVERIFY(!parts.constLast().isEmpty());
    }
    const QString speech = m_fixtures.filePath(QStringLiteral("phrases.wav"));
    QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"), parts + QStringList{speech}));

    MeetingFolder folder;
    const auto model = makeModel(folder, false, {});
    const QString &store = folder.store;

    model->startMeeting(QStringLiteral("Phrases"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    play(QStringLiteral("micfeed"), speech);
    // The last phrase is cut once the recogniser has heard the pause after it.
    QTRY_VERIFY_WITH_TIMEOUT(model->activeMeeting()->segments.size() >= 3, 60000);
    model->stopMeeting();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);

    const MeetingSession meeting = VoiceStorageService(store).loadMeetings().constFirst();
    QString heard;
    QStringList storedWords;
    for (const MeetingTranscriptSegment &segment : meeting.segments) {
        heard += QString::number(segment.startSeconds, 'f', 1) + QLatin1Char('-')
                 + QString::number(segment.endSeconds, 'f', 1) + QStringLiteral(": ") + segment.text + QLatin1Char('\n');
        storedWords += segment.text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    }
    // A segment per phrase, each starting after the one before ended. The
    // recogniser mishears some words, but no segment holds words of another
    // phrase (they share no longer word), and the phrase it hears best is
    // found in its own segment.
    QCOMPARE(meeting.segments.size(), phrases.size());
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const MeetingTranscriptSegment &segment = meeting.segments.at(i);
        for (qsizetype other = 0; other < phrases.size(); ++other)
            QVERIFY2(other == i || fromPassage(segment.text, phrases.at(other)) == 0, qPrintable(heard));
        if (i > 0)
            QVERIFY2(segment.startSeconds >= meeting.segments.at(i - 1).startSeconds + 2.0, qPrintable(heard));
    }
    QVERIFY2(fromPassage(meeting.segments.constLast().text, phrases.constLast()) >= 3, qPrintable(heard));
    // No stretch of the meeting stored twice.
    const QString spoken = phrases.join(QLatin1Char(' '));
    QVERIFY2(storedWords.size() <= spoken.split(QLatin1Char(' ')).size() + 3, qPrintable(heard));
    QSet<QString> runs;
    for (qsizetype i = 0; i + 6 <= storedWords.size(); ++i) {
        const QString run = storedWords.mid(i, 6).join(QLatin1Char(' '));
        QVERIFY2(!runs.contains(run), qPrintable(heard));
        runs.insert(run);
    }
}

void tst_MeetingEndToEnd::shortRepliesAlternatingWithLongSentences()
{
    // My long sentences on the microphone, the far side's short replies on
    // the system output, each turn after a pause of a second and a half.
    struct Turn
    {
        QString sink;
        QString text;
        MeetingSpeaker speaker;
    };
    const QList<Turn> turns{
        {QStringLiteral("micfeed"), QStringLiteral("the quick brown fox jumps over the lazy dog"), MeetingSpeaker::me},
        {QStringLiteral("sysout"), QStringLiteral("yes exactly"), MeetingSpeaker::remote},
        {QStringLiteral("micfeed"), QStringLiteral("the weather is nice today so we can walk to the park"),
         MeetingSpeaker::me},
        {QStringLiteral("sysout"), QStringLiteral("sounds good"), MeetingSpeaker::remote}};
    QStringList files;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        files.append(pausedSpeech(turns.at(i).text, QStringLiteral("turn%1").arg(i), 1.5));
        QVERIFY(!files.constLast().isEmpty());
    }

    MeetingFolder folder;
    QString exported;
    const auto model = makeModel(folder, true, [&](const QString &name, const QStringList &) {
        exported = folder.environment.root() + QLatin1Char('/') + name;
        return std::optional(exported);
    });
    model->startMeeting(QStringLiteral("Turns"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    QVERIFY(model->isSystemAudioTapActive());
    // A note typed while I speak my second sentence: it is stored after
    // that sentence, which began before it.
    const auto typeANote = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(model->liveMeetingDraftSegment().contains(QLatin1Char(' ')), 30000);
        model->commitManualMeetingNote(QStringLiteral("check the budget"));
    };
    for (qsizetype i = 0; i < turns.size(); ++i)
        play(turns.at(i).sink, files.at(i), i == 2 ? std::function<void()>(typeANote) : std::function<void()>());
    // The last reply is cut once the recogniser has heard the pause after it.
    QTRY_VERIFY_WITH_TIMEOUT(model->activeMeeting()->segments.size() > turns.size(), 60000);
    model->stopMeeting();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);

    const MeetingSession meeting = VoiceStorageService(folder.store).loadMeetings().constFirst();
    QString heard;
    QList<MeetingTranscriptSegment> spoken;
    for (const MeetingTranscriptSegment &segment : meeting.segments) {
        heard += QString::number(segment.startSeconds, 'f', 2) + QLatin1Char('-')
                 + QString::number(segment.endSeconds, 'f', 2) + QLatin1Char(' ') + rawValue(segment.speaker)
                 + QStringLiteral(": ") + segment.text + QLatin1Char('\n');
        if (segment.text != u"check the budget")
            spoken.append(segment);
    }
    QVERIFY2(std::is_sorted(meeting.segments.cbegin(), meeting.segments.cend(), VoiceTextProcessor::startsBefore),
             qPrintable(heard));
    // Each turn its own segment, said by its own side; no segment holds a
    // long sentence's words but its own (the recogniser, still cold at the
    // start, mishears some), and the sentence it hears best is its own.
    QVERIFY2(spoken.size() == turns.size(), qPrintable(heard));
    QVERIFY2(fromPassage(spoken.at(2).text, turns.at(2).text) >= 3, qPrintable(heard));
    for (qsizetype i = 0; i < turns.size(); ++i) {
        QVERIFY2(spoken.at(i).speaker == turns.at(i).speaker, qPrintable(heard));
        for (qsizetype other = 0; other < turns.size(); ++other)
            QVERIFY2(other == i || turns.at(other).speaker != MeetingSpeaker::me
                         || fromPassage(spoken.at(i).text, turns.at(other).text) == 0,
                     qPrintable(heard));
    }

    // Each starts with its speech in the recording (the onset after a
    // pause), not in the pause before it.
    const std::optional<AudioTest::Wav> wav = AudioTest::readWav(*meeting.audioFilePath);
    QVERIFY(wav);
    const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples);
    for (const MeetingTranscriptSegment &segment : std::as_const(spoken)) {
        const bool nearOnset = std::any_of(stretches.cbegin(), stretches.cend(), [&](const auto &stretch) {
            return std::abs(segment.startSeconds - stretch.first) <= 1.0;
        });
        QVERIFY2(nearOnset, qPrintable(heard + QStringLiteral("speech stretches: ") + QString::number(stretches.size())));
    }

    // Subtitles in time order, none over the next; the Markdown transcript a
    // paragraph per segment.
    model->exportMeetingSRT(meeting);
    const QString srt = QString::fromUtf8(zidiReadFile(exported));
    const QRegularExpression cueTimes(QStringLiteral("(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
    qint64 lastEnd = 0;
    int cues = 0;
    for (auto match = cueTimes.globalMatch(srt); match.hasNext(); ++cues) {
        const QRegularExpressionMatch cue = match.next();
        const auto ms = [&](int first) {
            return ((cue.captured(first).toLongLong() * 60 + cue.captured(first + 1).toLongLong()) * 60
                    + cue.captured(first + 2).toLongLong()) * 1000 + cue.captured(first + 3).toLongLong();
        };
        QVERIFY2(ms(1) >= lastEnd && ms(5) > ms(1), qPrintable(srt));
        lastEnd = ms(5);
    }
    QCOMPARE(cues, meeting.segments.size());
    model->exportMeetingMarkdown(meeting);
    const QString markdown = QString::fromUtf8(zidiReadFile(exported));
    const QString transcript = markdown.mid(markdown.indexOf(QStringLiteral("## Transcript\n\n")) + 15);
    QCOMPARE(transcript.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts).size(), meeting.segments.size());
}

void tst_MeetingEndToEnd::meetingGoesOnThroughSoundServerTrouble_data()
{
    // Held still (SIGSTOP) that many seconds, or killed and started again
    // that many times: each time once the meeting is told (after `awayMs`
    // more), and again `backMs` after it says the audio is back.
    QTest::addColumn<int>("holdSeconds");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<int>("backMs");
    // Or our own capture held still that many seconds, as a stopped
    // process is, while phrases are said ("sink@ms into the stall").
    QTest::addColumn<int>("captureHeldSeconds");
    QTest::addColumn<QStringList>("saidWhileHeld");
    QTest::addColumn<bool>("stereoMicrophone"); // 48 kHz
    QTest::addColumn<bool>("noisyMicrophone");  // a room's pink noise
    const QStringList none;
    QTest::newRow("server held still for 5 s") << 5 << 0 << 0 << 0 << 0 << none << false << false;
    QTest::newRow("server killed and started again") << 0 << 1 << 3000 << 0 << 0 << none << false << false;
    QTest::newRow("server held still for 30 s") << 30 << 0 << 0 << 0 << 0 << none << false << false;
    QTest::newRow("server held still for 60 s") << 60 << 0 << 0 << 0 << 0 << none << false << false;
    QTest::newRow("server lost again 0.1 s after the audio is back, four times")
        << 0 << 5 << 0 << 100 << 0 << none << false << false;
    QTest::newRow("server started again ten times") << 0 << 10 << 0 << 1000 << 0 << none << false << false;
    QTest::newRow("capture held still 15 s while the far side speaks, a noisy microphone")
        << 0 << 0 << 0 << 0 << 15 << QStringList{u"sysout@4000"_s} << false << true;
    QTest::newRow("capture held still 45 s, a 48 kHz stereo microphone")
        << 0 << 0 << 0 << 0 << 45 << QStringList{u"sysout@5000"_s, u"micfeed@30000"_s} << true << false;
}

void tst_MeetingEndToEnd::meetingGoesOnThroughSoundServerTrouble()
{
    QFETCH(int, holdSeconds);
    QFETCH(int, restarts);
    QFETCH(int, awayMs);
    QFETCH(int, backMs);
    QFETCH(int, captureHeldSeconds);
    QFETCH(QStringList, saidWhileHeld);
    QFETCH(bool, stereoMicrophone);
    QFETCH(bool, noisyMicrophone);
    if (stereoMicrophone) {
        m_sound.kill();
        QVERIFY(m_sound.start(AudioTest::PrivateSoundServer::Layout::StereoMicrophone));
    }
    const auto sharedLayoutAgain = qScopeGuard([this, stereoMicrophone] {
        if (stereoMicrophone) {
            m_sound.kill();
            m_sound.start();
        }
    });
    // A phrase on each side before the trouble and after it, the last one
    // mine, in Festival's voice, which the recogniser hears well even cold.
    const QString mine = pausedSpeech(DictationTest::phrase, QStringLiteral("mine"), 1.7, true);
    const QString theirs = pausedSpeech(farSide, QStringLiteral("far-side"), 1.7, true);
    QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
    QList<MeetingPhrase> phrases{{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine},
                                 {QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs},
                                 {QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs},
                                 {QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine}};
    // The recording holds the phrase to its end. What the live recogniser
    // has cut by then depends on the machine keeping pace (a busy one
    // drops what it can't reach, and the stop hears it again), so only the
    // stored meeting is judged.
    const auto recordedPast = [](const VoiceStudioViewModel &model, const MeetingPhrase &phrase) {
        const double end = phrase.playedAt + double(lastsMs(phrase)) / 1000.0;
        return AudioWavWriter::recordedSeconds(*model.activeMeeting()->audioFilePath).value_or(0.0) >= end;
    };

    QList<MeetingPhrase> heldPhrases;
    for (const QString &said : std::as_const(saidWhileHeld)) {
        const bool onMicrophone = said.startsWith(u"micfeed");
        heldPhrases.append({said.section(u'@', 0, 0), onMicrophone ? MeetingSpeaker::me : MeetingSpeaker::remote,
                            onMicrophone ? DictationTest::phrase : farSide, onMicrophone ? mine : theirs});
    }
    // The room's noise on the microphone all along.
    QProcess room;
    if (noisyMicrophone) {
        const QString noise = m_fixtures.filePath(u"room.wav"_s);
        const QString made = m_fixtures.filePath(u"pink.wav"_s);
        if (!QFileInfo::exists(noise)) {
            QVERIFY(ZidiSpeechFixtures::makeNoise(ZidiSpeechFixtures::Noise::pink, made, 180.0));
            const std::optional<ZidiSpeechFixtures::Wav> pink = ZidiSpeechFixtures::readWav(made);
            QVERIFY(pink);
            QVERIFY(ZidiSpeechFixtures::writeWav(noise, ZidiSpeechFixtures::atLevel(pink->samples, -50.0)));
        }
        room.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, noise});
        QVERIFY(room.waitForStarted(10000));
    }
    const auto quietRoom = qScopeGuard([&room] {
        room.kill();
        room.waitForFinished(10000);
    });

    MeetingFolder folder;
    const auto model = makeModel(folder, true, {});
    QSignalSpy waiting(model.get(), &VoiceStudioViewModel::isMeetingWaitingForAudioChanged);
    model->startMeeting(QStringLiteral("Outage"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    QElapsedTimer wall;
    wall.start();
    QVERIFY(say(phrases[0], wall));
    QVERIFY(say(phrases[1], wall));
    QTRY_VERIFY_WITH_TIMEOUT(recordedPast(*model, phrases[1]), 60000);

    if (holdSeconds > 0) {
        QElapsedTimer held;
        held.start();
        m_sound.freeze(true);
        auto goOn = qScopeGuard([this] { m_sound.freeze(false); });
        // Told after 2 s without audio.
        QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingWaitingForAudio(), AudioTest::soundServerWaitMs);
        QTest::qWait(int(std::max<qint64>(holdSeconds * 1000 - held.elapsed(), 0)));
    }
    for (int restart = 0; restart < restarts; ++restart) {
        // Away for a while, then started again as a session starts a
        // crashed server: the same devices at the same address.
        if (restart > 0)
            QTest::qWait(backMs);
        m_sound.kill();
        QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingWaitingForAudio(), AudioTest::soundServerWaitMs);
        QTest::qWait(awayMs);
        QVERIFY(m_sound.restart());
        QTRY_VERIFY_WITH_TIMEOUT(!model->isMeetingWaitingForAudio(), AudioTest::soundServerWaitMs);
    }
    if (captureHeldSeconds > 0) {
        // Every thread of our sound-server connections (the microphone's
        // and the system audio's), and the event loop, held as a stopped
        // process is: nothing of the capture runs. The far side and I go
        // on speaking.
        const QList<pid_t> capture = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
        QVERIFY2(capture.size() >= 2, qPrintable(QString::number(capture.size())));
        std::vector<std::unique_ptr<ZidiHeldThread>> held;
        QElapsedTimer stopped;
        stopped.start();
        for (const pid_t thread : capture) {
            held.push_back(std::make_unique<ZidiHeldThread>());
            QVERIFY(held.back()->hold(getpid(), thread));
        }
        const auto sleepUntil = [&stopped](qint64 ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(ms - stopped.elapsed(), 0)));
        };
        for (qsizetype i = 0; i < heldPhrases.size(); ++i) {
            sleepUntil(saidWhileHeld.at(i).section(u'@', 1).toLongLong());
            const qint64 started = wall.elapsed();
            QProcess player;
            player.start(u"paplay"_s, {u"-d"_s, heldPhrases.at(i).sink, heldPhrases.at(i).file});
            QVERIFY(player.waitForFinished(60000) && player.exitCode() == 0);
            heldPhrases[i].playedAt = beganAt(wall, started, lastsMs(heldPhrases.at(i)));
        }
        sleepUntil(captureHeldSeconds * 1000);
        for (const auto &thread : held)
            QVERIFY(thread->release());
    }
    m_sound.freeze(false);
    QVERIFY(model->isMeetingRecording());
    QTRY_VERIFY_WITH_TIMEOUT(!model->isMeetingWaitingForAudio(), AudioTest::soundServerWaitMs);
    QVERIFY(model->isMeetingRecording());
    QVERIFY(model->isSystemAudioTapActive());
    QVERIFY(say(phrases[2], wall));
    QVERIFY(say(phrases[3], wall));
    QTRY_VERIFY_WITH_TIMEOUT(recordedPast(*model, phrases[3]), 60000);
    const double meetingSeconds = double(wall.elapsed()) / 1000.0;
    model->stopMeeting();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);
    // A capture held still is behind, with a server that ran: it never
    // waits for it.
    QCOMPARE(waiting.size(), captureHeldSeconds == 0 ? 2 * std::max(restarts, 1) : 0);
    QVERIFY(!model->meetingEndNotice());

    const QList<MeetingSession> stored = VoiceStorageService(folder.store).loadMeetings();
    QCOMPARE(stored.size(), 1);
    const MeetingSession &meeting = stored.constFirst();
    // The time without audio is in the recording as silence, once: it is
    // as long as the meeting by the wall clock, and its times are the
    // meeting's.
    const std::optional<AudioTest::Wav> wav = AudioTest::readWav(*meeting.audioFilePath);
    QVERIFY(wav);
    const double recorded = double(wav->samples.size()) / 16000.0;
    QString heard = QStringLiteral("%1 s recorded in a meeting of %2 s\n").arg(recorded).arg(meetingSeconds);
    for (const MeetingTranscriptSegment &segment : meeting.segments)
        heard += QString::number(segment.startSeconds, 'f', 1) + QLatin1Char('-')
                 + QString::number(segment.endSeconds, 'f', 1) + QStringLiteral(": ") + segment.text + QLatin1Char('\n');
    phrases += heldPhrases;
    for (const MeetingPhrase &phrase : std::as_const(phrases))
        heard += QStringLiteral("played at %1: %2\n").arg(phrase.playedAt, 0, 'f', 1).arg(phrase.text);
    QVERIFY2(std::abs(recorded - meetingSeconds) <= 2.0, qPrintable(heard));
    // Every phrase where it was said, none past the recording's end.
    for (const MeetingPhrase &phrase : std::as_const(phrases)) {
        const bool atItsTime = std::any_of(meeting.segments.cbegin(), meeting.segments.cend(), [&](const auto &segment) {
            return isOf(segment, phrase.text) && std::abs(segment.startSeconds - phrase.playedAt) <= 3.0;
        });
        QVERIFY2(atItsTime, qPrintable(heard));
    }
    for (const MeetingTranscriptSegment &segment : meeting.segments)
        QVERIFY2(segment.endSeconds <= recorded + 0.05, qPrintable(heard));
    // The last phrase whole in the recording, and those said while the
    // capture was held: their speech as long as the spoken one's.
    const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples, 1.0);
    QList<MeetingPhrase> whole = heldPhrases;
    whole.append(phrases.at(3));
    for (const MeetingPhrase &phrase : std::as_const(whole))
        QVERIFY2(recordedAtItsTime(stretches, phrase),
                 qPrintable(heard + QStringLiteral("%1 at %2").arg(phrase.text).arg(phrase.playedAt)));
}

void tst_MeetingEndToEnd::transcriptDoesNotWaitForTheRecogniser_data()
{
    // The live recogniser is held still (as on a machine too busy for it)
    // from the phrase `heldFrom` on; with `noiseSeconds`, a room's noise
    // goes into the microphone that long first, more than its queue holds.
    // Let go, it catches up with one more phrase of mine before the stop.
    QTest::addColumn<int>("heldFrom");
    QTest::addColumn<int>("noiseSeconds");
    QTest::addColumn<bool>("letGoBeforeTheStop");
    // The view model destroyed while the rest is heard, and another made
    // over the same folder, as at the next launch.
    QTest::addColumn<bool>("quitWhileTranscribing");
    // Held once it has heard a phrase: a thread held while it still loads
    // its decoder's files may hold the C library's locks on open files,
    // which the hearing after the stop takes too (no busy machine holds a
    // thread for good).
    QTest::newRow("held from the second phrase to past the stop") << 1 << 0 << false << false;
    QTest::newRow("held over more noise than its queue holds, then let go") << 1 << 36 << true << false;
    QTest::newRow("quit while transcribing, finished at the next launch") << 1 << 0 << false << true;
}

void tst_MeetingEndToEnd::transcriptDoesNotWaitForTheRecogniser()
{
    QFETCH(int, heldFrom);
    QFETCH(int, noiseSeconds);
    QFETCH(bool, letGoBeforeTheStop);
    QFETCH(bool, quitWhileTranscribing);
    const QString mine = pausedSpeech(DictationTest::phrase, QStringLiteral("mine"), 1.7, true);
    const QString theirs = pausedSpeech(farSide, QStringLiteral("far-side"), 1.7, true);
    QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
    const QString noise = m_fixtures.filePath(QStringLiteral("room-%1.wav").arg(noiseSeconds));
    if (noiseSeconds > 0 && !QFileInfo::exists(noise)) {
        QVERIFY(ZidiSpeechFixtures::makePinkNoise(noise, noiseSeconds));
        const std::optional<ZidiSpeechFixtures::Wav> made = ZidiSpeechFixtures::readWav(noise);
        QVERIFY(made);
        QVERIFY(ZidiSpeechFixtures::writeWav(noise, ZidiSpeechFixtures::atLevel(made->samples, -50.0)));
    }
    QList<MeetingPhrase> phrases;
    for (int turn = 0; turn < 3; ++turn)
        phrases << MeetingPhrase{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine}
                << MeetingPhrase{QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs};

    MeetingFolder folder;
    QString exported;
    const auto chooseExportFile = [&](const QString &name, const QStringList &) {
        exported = folder.environment.root() + QLatin1Char('/') + name;
        return std::optional(exported);
    };
    auto model = makeModel(folder, true, chooseExportFile);
    const qint64 pid = QCoreApplication::applicationPid();
    const QString workerName = QString::fromLatin1(LiveAppleSpeechSession::workerThreadName);
    const QList<pid_t> earlierWorkers = ZidiHeldThread::threadsNamed(pid, workerName);
    model->startMeeting(QStringLiteral("Busy"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    QVERIFY(model->isSystemAudioTapActive());
    QList<pid_t> workers = ZidiHeldThread::threadsNamed(pid, workerName);
    workers.removeIf([&](pid_t thread) { return earlierWorkers.contains(thread); });
    QVERIFY2(workers.size() == 1, "the meeting's recogniser thread was not told apart from others");
    ZidiHeldThread held;
    QElapsedTimer wall;
    wall.start();
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        if (i == heldFrom) {
            // What it heard before is in the live transcript already.
            if (i > 0)
                QTRY_VERIFY_WITH_TIMEOUT(hasCut(*model, phrases[i - 1].speaker, phrases[i - 1].text, QString()), 60000);
            QVERIFY2(held.hold(pid, workers.constFirst()), "the recogniser's thread could not be held");
            if (noiseSeconds > 0)
                play(QStringLiteral("micfeed"), noise);
        }
        QVERIFY(say(phrases[i], wall));
    }
    if (letGoBeforeTheStop) {
        const pid_t recogniser = workers.constFirst();
        const qint64 ranHeld = ZidiSchedulerCount::of(pid, recogniser).value_or(ZidiSchedulerCount{}).ranNs;
        QVERIFY(held.release());
        // Each wait is given the time the recogniser's thread could run: on
        // a busy machine it gets a processor only a share of the time, and
        // what it has to hear takes it that much longer.
        const auto recognisersTime = [recogniser] {
            ZidiTurnDeadline deadline(90000, 6 * 60000);
            deadline.watch(recogniser);
            deadline.watchLookingThread(::gettid());
            return deadline;
        };
        // It works through the full queue first, and only then has room
        // for what comes next: a phrase said while it is still behind is
        // heard only by the hearing after the stop. It has worked through
        // it once it has run and is seen asleep, waiting for more, at two
        // looks in a row.
        int asleep = 0;
        const auto workedThrough = [&] {
            const ZidiSchedulerCount count = ZidiSchedulerCount::of(pid, recogniser).value_or(ZidiSchedulerCount{});
            asleep = count.ranNs > ranHeld && !count.runnable ? asleep + 1 : 0;
            return asleep >= 2;
        };
        ZidiTurnDeadline workingThrough = recognisersTime();
        QVERIFY2(holdsWithin(workingThrough, workedThrough),
                 qPrintable(QStringLiteral("still behind after %1 ms of its time").arg(workingThrough.countedMs())));
        const qsizetype takenBefore = model->m_meetingCommittedPrefix.size();
        phrases.append(MeetingPhrase{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine});
        QVERIFY(say(phrases.last(), wall));
        // It has heard that sentence live: it has caught up.
        ZidiTurnDeadline catchingUp = recognisersTime();
        QVERIFY2(holdsWithin(catchingUp,
                             [&] {
                                 return fromPassage(model->m_meetingCommittedPrefix.mid(takenBefore),
                                                    DictationTest::phrase)
                                        >= 2;
                             }),
                 qPrintable(QStringLiteral("not caught up after %1 ms of its time").arg(catchingUp.countedMs())));
    }
    model->stopMeeting();
    // Stored once its recording is whole, shown as still being transcribed.
    QTRY_VERIFY_WITH_TIMEOUT(!model->isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
    QCOMPARE(model->meetings().size(), 1);
    QVERIFY(model->meetings().constFirst().isTranscribing());
    QVERIFY(VoiceStorageService(folder.store).loadMeetings().constFirst().isTranscribing());
    // Exported meanwhile: each file says that its transcript is not
    // finished where the rest begins, and so does the message.
    for (const QString &kind : {QStringLiteral("md"), QStringLiteral("srt")}) {
        if (kind == u"md")
            model->exportMeetingMarkdown(model->meetings().constFirst());
        else
            model->exportMeetingSRT(model->meetings().constFirst());
        QVERIFY2(exported.endsWith(kind), qPrintable(exported));
        const QString text = QString::fromUtf8(zidiReadFile(exported));
        QVERIFY2(text.contains(QStringLiteral("[The transcript is not finished")), qPrintable(text));
        QVERIFY(model->toastMessage().value_or(QString()).contains(QStringLiteral("before its transcript was finished")));
    }
    if (quitWhileTranscribing) {
        model.reset();
        QVERIFY(VoiceStorageService(folder.store).loadMeetings().constFirst().isTranscribing());
        model = makeModel(folder, true, {});
    }
    QTRY_VERIFY_WITH_TIMEOUT(!model->meetings().constFirst().isTranscribing(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);

    const QList<MeetingSession> stored = VoiceStorageService(folder.store).loadMeetings();
    QCOMPARE(stored.size(), 1);
    const MeetingSession &meeting = stored.constFirst();
    QVERIFY(!meeting.isTranscribing());
    QVERIFY(!meeting.summaryMarkdown.isEmpty());
    QString heard = listed(meeting.segments);
    for (const MeetingPhrase &phrase : std::as_const(phrases))
        heard += QStringLiteral("played at %1: %2\n").arg(phrase.playedAt, 0, 'f', 1).arg(phrase.text);
    // Every phrase where it was said, on its side, also those a later
    // launch heard.
    for (const MeetingPhrase &phrase : std::as_const(phrases)) {
        const bool atItsTime = std::any_of(meeting.segments.cbegin(), meeting.segments.cend(), [&](const auto &segment) {
            return isOf(segment, phrase.text) && std::abs(segment.startSeconds - phrase.playedAt) <= 3.0
                && segment.speaker == phrase.speaker;
        });
        QVERIFY2(atItsTime, qPrintable(heard));
    }
    // Nothing heard twice.
    for (qsizetype i = 1; i < meeting.segments.size(); ++i) {
        const MeetingTranscriptSegment &segment = meeting.segments.at(i);
        const MeetingTranscriptSegment &before = meeting.segments.at(i - 1);
        QVERIFY2(segment.text != before.text || segment.startSeconds - before.startSeconds > 1.0, qPrintable(heard));
    }
}

void tst_MeetingEndToEnd::whatTheServerHeldAtTheStopIsTheMeetings_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("a dictation started") << "dictation";
    QTest::newRow("a new meeting started") << "meeting";
    QTest::newRow("a quit, then a launch") << "quit";
}

// A meeting stopped while our reads of the sound server are held (as a
// starved app's are): its last two phrases are still in the server's queue
// at the stop, and "Finishing the recording…" reads them. What comes next
// meanwhile (a dictation with a recorder of its own, a new meeting, a quit,
// which waits for that read) leaves the read to end as it would have: the
// stored meeting has each phrase in its recording and its transcript.
void tst_MeetingEndToEnd::whatTheServerHeldAtTheStopIsTheMeetings()
{
    QFETCH(QString, next);
    const QString mine = pausedSpeech(DictationTest::phrase, QStringLiteral("mine"), 1.7, true);
    const QString theirs = pausedSpeech(farSide, QStringLiteral("far-side"), 1.7, true);
    QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
    QList<MeetingPhrase> phrases;
    for (int turn = 0; turn < 2; ++turn)
        phrases << MeetingPhrase{QStringLiteral("micfeed"), MeetingSpeaker::me, DictationTest::phrase, mine}
                << MeetingPhrase{QStringLiteral("sysout"), MeetingSpeaker::remote, farSide, theirs};

    MeetingFolder folder;
    auto model = makeModel(folder, true, {});
    model->startMeeting(QStringLiteral("Whole"));
    QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
    QVERIFY(model->isSystemAudioTapActive());
    const QUuid id = model->activeMeeting()->id;
    QElapsedTimer wall;
    wall.start();
    QVERIFY(say(phrases[0], wall));
    QVERIFY(say(phrases[1], wall));
    // Both readers held (let go by their holders after a while whatever
    // happens: a quit waits on this thread), the rest said meanwhile.
    const QList<pid_t> readers = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
    QCOMPARE(readers.size(), 2);
    constexpr int heldSeconds = 60;
    std::vector<std::unique_ptr<ZidiHeldThread>> held;
    for (const pid_t reader : readers) {
        held.push_back(std::make_unique<ZidiHeldThread>());
        QVERIFY(held.back()->hold(getpid(), reader, heldSeconds));
    }
    QVERIFY(say(phrases[2], wall));
    QVERIFY(say(phrases[3], wall));
    model->stopMeeting();
    QVERIFY(model->isFinishingMeetingRecording());
    if (next == u"dictation") {
        model->startDictation();
        QTRY_VERIFY_WITH_TIMEOUT(model->audioCapture().isCapturing(), 30000);
        QVERIFY(model->isFinishingMeetingRecording());
    } else if (next == u"meeting") {
        model->startMeeting(QStringLiteral("Next"));
        QVERIFY(model->isFinishingMeetingRecording());
        QVERIFY(!model->isMeetingRecording());
    } else {
        model->shutdown();
        QVERIFY(!model->isFinishingMeetingRecording());
    }
    for (const auto &thread : held)
        QVERIFY(thread->release());
    if (next == u"quit") {
        model.reset();
        model = makeModel(folder, true, {});
    }
    QTRY_VERIFY_WITH_TIMEOUT(!model->isFinishingMeetingRecording(), heldSeconds * 1000 + 4 * AudioCaptureService::drainQuietMs);
    if (next == u"dictation") {
        QVERIFY(model->audioCapture().isCapturing());
        model->cancelDictation();
    } else if (next == u"meeting") {
        QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 30000);
        model->stopMeeting();
    }
    const auto stored = [&] {
        const QList<MeetingSession> meetings = VoiceStorageService(folder.store).loadMeetings();
        const auto found = std::find_if(meetings.cbegin(), meetings.cend(),
                                        [&](const MeetingSession &meeting) { return meeting.id == id; });
        return found == meetings.cend() ? std::optional<MeetingSession>() : std::optional(*found);
    };
    QTRY_VERIFY_WITH_TIMEOUT(stored() && !stored()->isTranscribing(), finishWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, finishWaitMs);
    const MeetingSession meeting = *stored();
    QVERIFY2(!model->meetingEndNotice(), qPrintable(model->meetingEndNotice().value_or(QString())));
    QVERIFY(meeting.audioFilePath && QFileInfo::exists(*meeting.audioFilePath));
    const std::optional<AudioTest::Wav> wav = AudioTest::readWav(*meeting.audioFilePath);
    QVERIFY(wav);
    QString heard = listed(meeting.segments);
    for (const MeetingPhrase &phrase : std::as_const(phrases))
        heard += QStringLiteral("played at %1: %2\n").arg(phrase.playedAt, 0, 'f', 1).arg(phrase.text);
    const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(wav->samples, 1.0);
    for (const MeetingPhrase &phrase : std::as_const(phrases)) {
        QVERIFY2(recordedAtItsTime(stretches, phrase), qPrintable(heard));
        const bool atItsTime = std::any_of(meeting.segments.cbegin(), meeting.segments.cend(), [&](const auto &segment) {
            return isOf(segment, phrase.text) && std::abs(segment.startSeconds - phrase.playedAt) <= 3.0;
        });
        QVERIFY2(atItsTime, qPrintable(heard));
    }
}

QTEST_MAIN(tst_MeetingEndToEnd)
#include "tst_MeetingEndToEnd.moc"
