// The meeting half of VoiceTextProcessor: the transcript's time order,
// offline summary, Markdown and SubRip exports, and the clock formats shown
// with meetings.

#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

#include "VozoZododCore/TextProcessing/VoiceCharacters.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor_p.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace VoiceTextProcessor {

namespace {

// Said in either language; the list is the same for both.
constexpr QStringView kActionKeywords[] = {
    u"yapılacak", u"yapacağım", u"yapalım", u"hazırla", u"gönder", u"paylaş", u"kontrol et", u"takip",
    u"karar",     u"yarın",     u"haftaya", u"hedef",   u"aksiyon", u"tamamla", u"gerek",      u"todo",
    u"action",    u"will ",     u"need to", u"needs to", u"should ", u"follow up", u"send ",    u"prepare",
    u"deadline",  u"tomorrow",  u"next week", u"assign", u"ship ",  u"review",
};

constexpr int kMinimumWords = 3;
constexpr int kWordScoreCap = 20;
constexpr int kActionBonus = 18;
constexpr qsizetype kSummaryBullets = 5;
constexpr qsizetype kFallbackSegments = 3;
constexpr qsizetype kActionItems = 8;

QString pick(bool turkish, QString en, QString tr)
{
    return turkish ? std::move(tr) : std::move(en);
}

QString actionHeading(bool turkish)
{
    return pick(turkish, u"## Action Items"_s, u"## Aksiyon Maddeleri"_s);
}

QString metadataLine(const QString &label, const QString &value)
{
    QString line = u"- **"_s;
    line += label;
    line += u":** "_s;
    line += value;
    return line;
}

qsizetype wordCount(QStringView text)
{
    const VoiceCharacters characters(text);
    qsizetype words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const bool blank = VoiceCharacters::isWhitespace(characters[i]);
        if (!blank && !inWord)
            ++words;
        inWord = !blank;
    }
    return words;
}

// Whole seconds or milliseconds as an integer; negative, outside the integer
// range, infinite and not-a-number inputs count as 0.
qint64 clampedToInteger(double value)
{
    if (!std::isfinite(value) || value < 0 || value >= 9.2e18)
        return 0;
    return static_cast<qint64>(value);
}

// The speakers' captions, looked up once per export rather than per segment.
class SpeakerLabels
{
public:
    explicit SpeakerLabels(ZidiLanguage language)
    {
        for (MeetingSpeaker speaker : allCases<MeetingSpeaker>())
            m_labels[size_t(speaker)] = label(speaker, language);
    }
    const QString &operator()(MeetingSpeaker speaker) const { return m_labels[size_t(speaker)]; }

private:
    std::array<QString, allCases<MeetingSpeaker>().size()> m_labels;
};

QString twoDigits(qint64 value)
{
    return u"%1"_s.arg(value, 2, 10, QLatin1Char('0'));
}

// A subtitle time in whole milliseconds, halves rounded away from zero.
qint64 srtMilliseconds(double seconds)
{
    return clampedToInteger(std::round(seconds * 1000.0));
}

// A segment with words, and its start as a subtitle gives it.
struct TimedSegment
{
    const MeetingTranscriptSegment *segment;
    QStringView text; // trimmed
    qint64 startMs;
};

// The segments that hold words, in time order (startsBefore), as both
// exports list them: a meeting stored before notes were placed by their time
// may hold a note before the sentence it was typed during.
QList<TimedSegment> segmentsInTimeOrder(const QList<MeetingTranscriptSegment> &segments)
{
    QList<TimedSegment> timed;
    for (const MeetingTranscriptSegment &segment : segments) {
        const QStringView text = VoiceCharacters::trimmed(segment.text);
        if (!text.isEmpty())
            timed.append({&segment, text, srtMilliseconds(segment.startSeconds)});
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedSegment &a, const TimedSegment &b) { return startsBefore(*a.segment, *b.segment); });
    return timed;
}

QString millisecondsTimestamp(qint64 ms)
{
    return twoDigits(ms / 3600000) + u':' + twoDigits((ms / 60000) % 60) + u':' + twoDigits((ms / 1000) % 60) + u','
           + u"%1"_s.arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

bool startsBefore(const MeetingTranscriptSegment &a, const MeetingTranscriptSegment &b)
{
    return srtMilliseconds(a.startSeconds) < srtMilliseconds(b.startSeconds);
}

void insertInTimeOrder(QList<MeetingTranscriptSegment> &segments, const MeetingTranscriptSegment &segment)
{
    // Searched from the end, where a new segment nearly always goes: an
    // hour of segments costs no more than the last few.
    auto place = segments.end();
    while (place != segments.begin() && startsBefore(segment, *std::prev(place)))
        --place;
    segments.insert(place, segment);
}

void putInTimeOrder(QList<MeetingTranscriptSegment> &segments)
{
    // Checked on a const view first: sorting would detach a list shared with
    // the caller's copies even when nothing moves.
    if (!std::is_sorted(segments.cbegin(), segments.cend(), startsBefore))
        std::stable_sort(segments.begin(), segments.end(), startsBefore);
}

OfflineMeetingSummary generateOfflineMeetingSummary(const QList<MeetingTranscriptSegment> &segments,
                                                    VoiceLanguageMode language)
{
    QList<const MeetingTranscriptSegment *> valid;
    for (const MeetingTranscriptSegment &segment : segments) {
        if (!VoiceCharacters::trimmed(segment.text).isEmpty())
            valid.append(&segment);
    }
    const bool turkish = effectiveIsTurkish(language);
    if (valid.isEmpty()) {
        return {pick(turkish, u"## Summary\nNo transcribed speech segments yet."_s,
                     u"## Özet\nHenüz çözümlenmiş konuşma segmenti yok."_s),
                {}};
    }

    struct Candidate
    {
        QString sentence;
        int score = 0;
    };
    QList<Candidate> candidates;
    QStringList actionItems;
    QSet<QString> seenActions;
    for (const MeetingTranscriptSegment *segment : valid) {
        const QString normalized = normalizeSpacingAndPunctuation(segment->text, false);
        for (const QString &sentence : detail::splitIntoSentences(normalized)) {
            QString s = detail::ensureTerminalPunctuation(applySmartCapitalization(sentence, turkish));
            const qsizetype words = wordCount(s);
            if (words < kMinimumWords)
                continue;
            int score = int(std::min<qsizetype>(words, kWordScoreCap));
            const QString lower = VoiceCharacters::lowercased(s);
            for (QStringView keyword : kActionKeywords) {
                if (!lower.contains(keyword))
                    continue;
                score += kActionBonus;
                if (!seenActions.contains(lower)) {
                    seenActions.insert(lower);
                    actionItems.append(s);
                }
                break;
            }
            candidates.append({std::move(s), score});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    QStringList lines{pick(turkish, u"## Meeting Summary (Offline)"_s, u"## Toplantı Özeti (Çevrimdışı)"_s)};
    if (!candidates.isEmpty()) {
        for (qsizetype i = 0; i < std::min(candidates.size(), kSummaryBullets); ++i)
            lines.append(u"- "_s + candidates[i].sentence);
    } else {
        // Every sentence was too short to score: quote the start of the
        // transcript as it was recognised.
        QStringList texts;
        for (qsizetype i = 0; i < std::min(valid.size(), kFallbackSegments); ++i)
            texts.append(valid[i]->text);
        lines.append(u"- "_s + texts.join(u' '));
    }
    actionItems = actionItems.mid(0, kActionItems);
    if (!actionItems.isEmpty()) {
        lines.append(QString());
        lines.append(actionHeading(turkish));
        for (const QString &item : actionItems)
            lines.append(u"- [ ] "_s + item);
    }
    return {lines.join(u'\n'), actionItems};
}

QString exportMarkdown(const MeetingSession &meeting, ZidiLanguage uiLanguage)
{
    const bool turkish = uiLanguage == ZidiLanguage(ZidiLanguage::tr);
    QStringList lines;
    lines << u"# "_s + meeting.title << QString();
    lines << metadataLine(pick(turkish, u"Date"_s, u"Tarih"_s),
                          meeting.startedAt.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s));
    lines << metadataLine(pick(turkish, u"Duration"_s, u"Süre"_s), formatClockTimestamp(meeting.durationSeconds()));
    lines << metadataLine(pick(turkish, u"Segments"_s, u"Segment Sayısı"_s), QString::number(meeting.segments.size()))
          << QString();

    const QString summary = detail::trimmed(meeting.summaryMarkdown);
    if (!summary.isEmpty())
        lines << summary << QString();
    // A summary that lists check-box items already (the offline and the AI
    // summary both do) is not followed by a second list.
    if (!meeting.actionItems.isEmpty() && !summary.contains(u"- [ ]"_s)) {
        lines << actionHeading(turkish);
        for (const QString &item : meeting.actionItems)
            lines << u"- [ ] "_s + item;
        lines << QString();
    }

    lines << pick(turkish, u"## Transcript"_s, u"## Transkript"_s) << QString();
    const SpeakerLabels labels(uiLanguage);
    bool first = true;
    for (const TimedSegment &timed : segmentsInTimeOrder(meeting.segments)) {
        // A paragraph each: Markdown joins lines that touch into one.
        if (!std::exchange(first, false))
            lines << QString();
        lines << u"**["_s + formatClockTimestamp(timed.segment->startSeconds) + u"] "_s
                     + labels(timed.segment->speaker) + u":** "_s + timed.text;
    }
    return lines.join(u'\n') + u'\n';
}

QString exportSRT(const MeetingSession &meeting, bool includeSpeakerPrefix, ZidiLanguage uiLanguage)
{
    // Players show cues in the order of the file and expect one to end
    // before the next begins, while a typed note stands in the transcript
    // where it was typed, inside the stretch of the speech around it.
    struct Cue
    {
        qint64 startMs;
        qint64 endMs;
        QString text;
    };
    QList<Cue> cues;
    const SpeakerLabels labels(uiLanguage);
    for (const TimedSegment &timed : segmentsInTimeOrder(meeting.segments)) {
        const MeetingTranscriptSegment &segment = *timed.segment;
        const QString line = includeSpeakerPrefix ? u"["_s + labels(segment.speaker) + u"] "_s + timed.text
                                                  : timed.text.toString();
        cues.append({timed.startMs, srtMilliseconds(std::max(segment.endSeconds, segment.startSeconds + 0.5)), line});
    }
    // Cues that start together are shown together, one line each.
    QList<Cue> merged;
    for (Cue &cue : cues) {
        if (!merged.isEmpty() && merged.constLast().startMs == cue.startMs) {
            merged.last().endMs = std::max(merged.constLast().endMs, cue.endMs);
            merged.last().text += u'\n' + cue.text;
        } else {
            merged.append(std::move(cue));
        }
    }
    QStringList blocks;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const Cue &cue = merged.at(i);
        const qint64 end = i + 1 < merged.size() ? std::min(cue.endMs, merged.at(i + 1).startMs) : cue.endMs;
        blocks << QString::number(i + 1) + u'\n' + millisecondsTimestamp(cue.startMs) + u" --> "_s
                      + millisecondsTimestamp(end) + u'\n' + cue.text;
    }
    if (blocks.isEmpty())
        return QString();
    return blocks.join(u"\n\n"_s) + u'\n';
}

QString formatClockTimestamp(double seconds)
{
    const qint64 t = clampedToInteger(std::floor(seconds));
    if (t < 3600)
        return twoDigits(t / 60) + u':' + twoDigits(t % 60);
    return twoDigits(t / 3600) + u':' + twoDigits((t / 60) % 60) + u':' + twoDigits(t % 60);
}

QString formatSRTTimestamp(double seconds)
{
    return millisecondsTimestamp(srtMilliseconds(seconds));
}

} // namespace VoiceTextProcessor
