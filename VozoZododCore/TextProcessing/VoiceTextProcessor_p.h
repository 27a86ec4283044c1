#pragma once

#include "VozoZododCore/Model/DictionaryReplacement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Steps of the text pipeline shared by the dictation and the meeting code.
namespace VoiceTextProcessor::detail {

// Trimmed; "" stays "", otherwise a final "." unless the text already ends
// with terminal punctuation: ".", "!", "?", ":", ";" or "…".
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

// The dictionary in its plain form: every entry compiled as one pattern with
// its word guards and run over the text. applyDictionary gives the same
// results faster (it skips entries that cannot occur and checks the guards
// outside ICU); this one is kept to check it against.
QString applyDictionaryByPatterns(const QList<DictionaryReplacement> &entries, const QString &text);

} // namespace VoiceTextProcessor::detail
