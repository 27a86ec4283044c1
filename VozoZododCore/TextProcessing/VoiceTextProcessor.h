#pragma once

#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"
#include "VozoZododCore/Model/MeetingTranscriptSegment.h"
#include "VozoZododCore/Model/OfflineMeetingSummary.h"
#include "VozoZododCore/Model/TextPolishMode.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>

// The offline text pipeline: turns a recogniser's raw text into the text that
// is stored and typed (fillers, the user dictionary, spacing, capitals and the
// polish modes), and turns a recorded meeting into a summary, Markdown and
// SubRip text. No network, no files, no state: every function is pure and may
// be called from any thread at the same time.
//
// A "character" here is a user-perceived character; regular expressions are
// ICU's. Input that is not well-formed (lone surrogates), empty or very large
// gives a defined result; nothing is reported to the caller.
namespace VoiceTextProcessor {

// The whole pipeline for one finished dictation.
QString process(const QString &text, VoiceLanguageMode language, TextPolishMode polishMode, bool removeFillers,
                const QList<DictionaryReplacement> &dictionary);

// Removes spoken fillers ("um", "şey", "you know,") of the language mode.
QString stripFillerWords(const QString &text, VoiceLanguageMode language);

// Applies the spoken-to-written rules, longest spoken pattern first. Spoken
// patterns match as literal text (whole words where they start or end with a
// word character); replacements are inserted literally.
QString applyDictionary(const QList<DictionaryReplacement> &entries, const QString &text);

// Line breaks, stray commas, blanks around punctuation and, unless
// `preserveCodeDots`, a space after a sentence period ("hello.world").
QString normalizeSpacingAndPunctuation(const QString &text, bool preserveCodeDots);

// Capitalises the first letter of every sentence; Turkish casing when `isTurkish`.
QString applySmartCapitalization(const QString &text, bool isTurkish);

// Scores the transcript's sentences and spots action keywords.
OfflineMeetingSummary generateOfflineMeetingSummary(const QList<MeetingTranscriptSegment> &segments,
                                                    VoiceLanguageMode language);

// The one order of a meeting's transcript, which the live list, the stored
// meetings and both exports keep: by start time, to the millisecond a
// subtitle shows; segments that start at the same moment stay in the order
// they were added in. A note typed during a sentence began after the
// sentence did, so it comes after it.
bool startsBefore(const MeetingTranscriptSegment &a, const MeetingTranscriptSegment &b);

// Adds `segment` to `segments`, which are in that order, after every segment
// that does not start later: most often at the end, a search and no sort.
void insertInTimeOrder(QList<MeetingTranscriptSegment> &segments, const MeetingTranscriptSegment &segment);

// Puts `segments` in that order (a transcript stored before notes were
// placed by their time); one already in it is left as it is.
void putInTimeOrder(QList<MeetingTranscriptSegment> &segments);

// The whole meeting as a Markdown document (Turkish headings for the Turkish
// interface); the transcript in time order (startsBefore), a paragraph per
// segment.
QString exportMarkdown(const MeetingSession &meeting, ZidiLanguage uiLanguage);

// The segments as SubRip cues in time order: a cue lasts at least half a
// second and ends where the next one begins at the latest; segments that
// begin at the same moment share a cue, a line each.
QString exportSRT(const MeetingSession &meeting, bool includeSpeakerPrefix, ZidiLanguage uiLanguage);

// "mm:ss" below an hour, "hh:mm:ss" from an hour on (hours not wrapped).
// Negative, infinite and not-a-number inputs give "00:00".
QString formatClockTimestamp(double seconds);

// "hh:mm:ss,mmm", milliseconds rounded half away from zero. Negative,
// infinite and not-a-number inputs give "00:00:00,000".
QString formatSRTTimestamp(double seconds);

} // namespace VoiceTextProcessor
