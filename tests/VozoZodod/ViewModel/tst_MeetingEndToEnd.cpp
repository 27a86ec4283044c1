// Meetings on real parts only: espeak-ng speech played into the test sound
// server's microphone sink and its default output, captured (with the system
// audio), heard by PocketSphinx, cut into segments at the pauses, stored and
// exported.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// Phrases PocketSphinx hears well from this voice; the two passages share no
// word longer than three letters.
const QString localPassage = QStringLiteral(
    "the quick brown fox jumps over the lazy dog. hello there my friend. the quick brown fox jumps over the lazy dog. "
    "where is the station. hello there my friend");
const QString remotePassage = QStringLiteral(
    "the weather is nice today so we can walk to the park. open the front door. the weather is nice today so we can "
    "walk to the park. open the front door. the weather is nice today so we can walk to the park");

QSet<QString> longWords(const QString &text)
{
    QSet<QString> words;
    for (const QString &word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts))
        if (word.size() > 3)
            words.insert(word);
    return words;
}

// How many of the segment's longer words come from `passage`.
int fromPassage(const QString &segment, const QString &passage)
{
    const QSet<QString> spoken = longWords(passage);
    int count = 0;
    for (const QString &word : longWords(segment))
        count += spoken.contains(word);
    return count;
}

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

private:
    void play(const QString &sink, const QString &path);
    // PocketSphinx, English, no dictionary; `chooseExportFile` as given.
    std::unique_ptr<VoiceStudioViewModel>
    makeModel(MeetingFolder &folder, bool systemAudio,
              std::function<std::optional<QString>(const QString &, const QStringList &)> chooseExportFile);

    AudioTest::PrivateSoundServer m_sound;
    QTemporaryDir m_fixtures;
};

void tst_MeetingEndToEnd::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
    QVERIFY(ZidiSpeechFixtures::makeSpeech(localPassage, m_fixtures.filePath(QStringLiteral("local.wav"))));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(remotePassage, m_fixtures.filePath(QStringLiteral("remote.wav"))));
}

void tst_MeetingEndToEnd::play(const QString &sink, const QString &path)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, path});
    QVERIFY(player.waitForStarted(10000));
    // The GUI thread keeps taking partial results while the sound plays.
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 60000);
    QCOMPARE(player.exitCode(), 0);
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
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, 60000);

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
        const QString spoken = m_fixtures.filePath(QStringLiteral("phrase%1.wav").arg(i));
        const QString padded = m_fixtures.filePath(QStringLiteral("phrase%1-padded.wav").arg(i));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(phrases.at(i), spoken));
        QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"),
                                        {spoken, padded, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1.7")}));
        parts.append(padded);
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
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningMeetingFinishes, 0, 60000);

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

QTEST_MAIN(tst_MeetingEndToEnd)
#include "tst_MeetingEndToEnd.moc"
