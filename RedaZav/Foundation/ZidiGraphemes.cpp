/*
 * Walks grapheme boundaries with a QTextBoundaryFinder, to the end for a count or until enough
 * characters have passed for a cut.
 */
#include "ZidiGraphemes.h"

#include <QTextBoundaryFinder>

namespace ZidiGraphemes {

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() >= 0)
        ++characters;
    return characters;
}

QString left(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (characters < n) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++characters;
    }
    // With `n` zero or negative the finder still stands at 0, so the result is empty.
    return text.left(finder.position());
}

} // namespace ZidiGraphemes
