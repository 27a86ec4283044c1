#pragma once

#include <QString>

// Texts counted the way a person counts them: in user-perceived characters
// (grapheme clusters), so an emoji or a letter with a combining mark is one.
namespace ZidiGraphemes {

qsizetype count(const QString &text);
// The first `n` characters of `text`, never cutting one in half.
QString left(const QString &text, qsizetype n);

} // namespace ZidiGraphemes
