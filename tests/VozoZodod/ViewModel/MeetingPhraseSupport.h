#pragma once

// What the meeting tests share about the phrases played into a meeting's
// two sides and where the stored transcript puts them.

#include "VozoZododCore/Model/MeetingSpeaker.h"
#include "VozoZododCore/Model/MeetingTranscriptSegment.h"

#include "tests/support/ZidiSpeechFixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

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
