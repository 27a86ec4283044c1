#pragma once

// What the meeting tests share about the phrases played into a meeting's
// two sides and where the stored transcript puts them.

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"
#include "VozoZododCore/Model/MeetingTranscriptSegment.h"

#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace MeetingTest {

// How long a stopped meeting's finish is waited for: what the live
// recognisers had not reached is heard from the recording after the stop,
// which takes minutes on a busy machine. Only a hung finish reaches it.
constexpr int finishWaitMs = 300000;

// The far side's phrase: it shares no longer word with the dictation
// tests' phrase (DictationTest::phrase) but "today".
inline const QString farSide = QStringLiteral("the weather is nice today so we can walk to the park");

inline QSet<QString> longWords(const QString &text)
{
    QSet<QString> words;
    for (const QString &word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts))
        if (word.size() > 3)
            words.insert(word);
    return words;
}

// How many of the segment's longer words come from `passage`.
inline int fromPassage(const QString &segment, const QString &passage)
{
    const QSet<QString> spoken = longWords(passage);
    int count = 0;
    for (const QString &word : longWords(segment))
        count += spoken.contains(word);
    return count;
}

// The recogniser mishears a word or two of a phrase ("the twitter on fox
// jumped"): two of its longer words tell the phrase's segment.
inline bool isOf(const MeetingTranscriptSegment &segment, const QString &phrase)
{
    return fromPassage(segment.text, phrase) >= 2;
}

// A phrase played into one side of a meeting: the null sink it goes to, who
// says it, and when it began on the meeting's wall clock.
struct MeetingPhrase
{
    QString sink;
    MeetingSpeaker speaker = MeetingSpeaker::me;
    QString text;
    QString file;
    double playedAt = -1.0;
};

inline qint64 lastsMs(const MeetingPhrase &phrase)
{
    const std::optional<ZidiSpeechFixtures::Wav> spoken = ZidiSpeechFixtures::readWav(phrase.file);
    return spoken ? qint64(spoken->samples.size()) * 1000 / spoken->rate : qint64(0);
}

// When a phrase began, on `wall`: it ends as the player is done with it,
// which on a busy machine may take seconds to start.
inline double beganAt(const QElapsedTimer &wall, qint64 startedMs, qint64 lastedMs)
{
    return double(std::max(startedMs, wall.elapsed() - lastedMs)) / 1000.0;
}

// Where a meeting's recording began on `wall`, from the lengths of its file
// while it is written: the recording is kept on the wall clock and is
// never ahead of it, so the earliest start a length has told so far.
class RecordingClock
{
public:
    RecordingClock(const QElapsedTimer &wall, QString wav) : m_wall(wall), m_wav(std::move(wav)) {}

    // The seconds recorded by now, noting where that puts the start.
    double note()
    {
        const double recorded = AudioWavWriter::recordedSeconds(m_wav).value_or(0.0);
        if (recorded > 0.0)
            m_start = std::min(m_start, double(m_wall.elapsed()) / 1000.0 - recorded);
        return recorded;
    }
    // Whatever was said up to `wallSeconds` is in the recording.
    bool holdsUntil(double wallSeconds)
    {
        const double recorded = note();
        return recorded > 0.0 && m_start + recorded >= wallSeconds;
    }
    // How far the recording is, for a failure message.
    QString told() const
    {
        return QStringLiteral("%1 s recorded at %2 s, begun at %3 s")
            .arg(AudioWavWriter::recordedSeconds(m_wav).value_or(0.0), 0, 'f', 2)
            .arg(double(m_wall.elapsed()) / 1000.0, 0, 'f', 2)
            .arg(m_start, 0, 'f', 2);
    }
    // The recording's time of `wallSeconds`.
    double recordingTime(double wallSeconds) const { return wallSeconds - m_start; }

private:
    const QElapsedTimer &m_wall;
    QString m_wav;
    double m_start = std::numeric_limits<double>::max();
};

// The phrase in the stored transcript on its side, beginning within 3 s of
// when it was played: its segment, or the segments of its side that begin
// while it is said (a capture that stalls in the middle of a phrase may cut
// it in two), that have two of its longer words between them. `pauseSeconds`:
// the silence after the speech in its file.
inline bool transcribedAtItsTime(const QList<MeetingTranscriptSegment> &segments, const MeetingPhrase &phrase,
                                 double pauseSeconds)
{
    const double saidFor = double(lastsMs(phrase)) / 1000.0 - pauseSeconds;
    QString said;
    bool begins = false;
    for (const MeetingTranscriptSegment &segment : segments) {
        if (segment.speaker != phrase.speaker || segment.startSeconds < phrase.playedAt - 3.0
            || segment.startSeconds > phrase.playedAt + saidFor)
            continue;
        said += segment.text + QLatin1Char(' ');
        begins |= std::abs(segment.startSeconds - phrase.playedAt) <= 3.0;
    }
    return begins && fromPassage(said, phrase.text) >= 2;
}

// The phrase's speech whole in a 16 kHz recording whose speech is in
// `stretches` (AudioTest::speechStretches), beginning within 3 s of when it
// was played.
inline bool recordedAtItsTime(const std::vector<std::pair<double, double>> &stretches, const MeetingPhrase &phrase)
{
    const std::optional<ZidiSpeechFixtures::Wav> spoken = ZidiSpeechFixtures::readWav(phrase.file);
    if (!spoken)
        return false;
    const auto [said, saidEnd] = AudioTest::activeSpan(spoken->samples);
    const double lasts = double(saidEnd - said) / double(spoken->rate);
    return std::any_of(stretches.cbegin(), stretches.cend(), [&](const auto &stretch) {
        return std::abs(stretch.first - phrase.playedAt) <= 3.0 && stretch.second - stretch.first >= lasts - 0.2;
    });
}

// `text` spoken (by Festival's voice when `natural`, else espeak-ng's),
// followed by `pauseSeconds` of silence, in `folder`; made once per name,
// empty on failure.
inline QString pausedSpeech(const QTemporaryDir &folder, const QString &text, const QString &name,
                            double pauseSeconds, bool natural = false)
{
    const QString spoken = folder.filePath(name + QStringLiteral(".wav"));
    const QString padded = folder.filePath(name + QStringLiteral("-paused.wav"));
    if (QFileInfo::exists(padded))
        return padded;
    const bool made = (natural ? ZidiSpeechFixtures::makeNaturalSpeech(text, spoken)
                               : ZidiSpeechFixtures::makeSpeech(text, spoken))
        && ZidiSpeechFixtures::run(QStringLiteral("sox"), {spoken, padded, QStringLiteral("pad"), QStringLiteral("0"),
                                                           QString::number(pauseSeconds)});
    return made ? padded : QString();
}

// The segments as "start-end speaker: text" lines, for a failure message.
inline QString listed(const QList<MeetingTranscriptSegment> &segments)
{
    QString lines;
    for (const MeetingTranscriptSegment &segment : segments)
        lines += QString::number(segment.startSeconds, 'f', 1) + QLatin1Char('-')
                 + QString::number(segment.endSeconds, 'f', 1) + QLatin1Char(' ') + rawValue(segment.speaker)
                 + QStringLiteral(": ") + segment.text + QLatin1Char('\n');
    return lines;
}

} // namespace MeetingTest
