/*
 * Joins recognised lines into one text, without a trailing line feed.
 */
#include "ZidiOCRResult.h"

#include <QStringList>

QString ZidiOCRResult::fullText() const
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const ZidiOCRLine &line : lines)
        texts << line.text;
    return texts.join(u'\n');
}
