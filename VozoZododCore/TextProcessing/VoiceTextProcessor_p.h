#pragma once

#include "VozoZododCore/Model/DictionaryReplacement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Steps of the text pipeline shared by the dictation and the meeting code.
namespace VoiceTextProcessor::detail {

// ".", "!", "?", ":", ";" or "…".
bool isTerminalPunctuation(QStringView character);

// Trimmed; "" stays "", otherwise a final "." unless the text already ends
// with terminal punctuation.
QString ensureTerminalPunctuation(QStringView text);

// Splits at line feeds and after ".", "!" or "?" followed by white space or
// the end; trimmed pieces, empty ones dropped.
QStringList splitIntoSentences(QStringView text);

// Replaces what "(?:^|\n)\s*[,;]+\s*" matches by a line feed: a run of
// commas or semicolons opening the text or a line, with the blanks and line
// breaks around it. Written out by hand because the regular expression
// rescans a long run of line breaks from each of them (quadratic time).
QString replaceOrphansAtLineStarts(const QString &text);

// `text` trimmed of White_Space, as a string.
QString trimmed(QStringView text);

// The dictionary without the quick rejection of entries whose text cannot
// occur: every entry is compiled and run. Same results as applyDictionary;
// kept for checking the fast path against.
QString applyDictionaryUnfiltered(const QList<DictionaryReplacement> &entries, const QString &text);

} // namespace VoiceTextProcessor::detail
