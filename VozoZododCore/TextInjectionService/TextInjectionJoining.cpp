#include "TextInjectionJoining.h"

#include <QList>

namespace {

// The last `count` characters of `text` (fewer when it has fewer), a
// surrogate pair counted as one.
QList<uint> lastCharacters(QStringView text, int count)
{
    qsizetype start = text.size();
    for (int i = 0; i < count && start > 0; ++i) {
        --start;
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
            --start;
    }
    return text.mid(start).toUcs4();
}

char32_t firstCharacter(QStringView text)
{
    return text.left(2).toUcs4().value(0);
}

bool isStraightQuote(char32_t c)
{
    return c == u'"' || c == u'\'';
}

// Scripts written without spaces between words, and the punctuation that
// goes with them: nothing is put next to these.
bool writtenWithoutSpaces(char32_t c)
{
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF))
        return true;
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
        return true;
    default:
        return false;
    }
}

// White space, and what belongs to the word after it: an opening bracket or
// quote, a hyphen or dash, a slash, an underscore, and the signs written
// right before a name or an amount.
bool leadsIntoNextWord(char32_t c)
{
    if (c == u'/' || c == u'@' || c == u'#')
        return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Connector:
    case QChar::Symbol_Currency:
        return true;
    default:
        return QChar::isSpace(c);
    }
}

// Whether a word typed right after `left` would be set apart by a space:
// after a letter, a digit, a closing bracket or quote, a sentence mark.
bool endsWord(QStringView left)
{
    const QList<uint> tail = lastCharacters(left, 2);
    if (tail.isEmpty())
        return false;
    const char32_t last = tail.back();
    if (writtenWithoutSpaces(last))
        return false;
    // A straight quote opens a quotation at the start, after white space or
    // an opening bracket; anywhere else it closes one.
    if (isStraightQuote(last))
        return tail.size() == 2 && !leadsIntoNextWord(tail.front()) && !isStraightQuote(tail.front());
    return !leadsIntoNextWord(last);
}

// Whether `right` begins with something that stands apart from the word
// before it: a letter, a digit, an opening bracket or quote, a sign written
// before a name or an amount, an emoji. A straight quote is taken as an
// opening one only when `straightQuoteOpens` (at the start of a dictated
// text); in the field after the insertion point it follows the inserted
// word, so it closes.
bool startsWord(QStringView right, bool straightQuoteOpens)
{
    if (right.isEmpty())
        return false;
    const char32_t first = firstCharacter(right);
    if (writtenWithoutSpaces(first))
        return false;
    if (isStraightQuote(first))
        return straightQuoteOpens;
    if (QChar::isLetterOrNumber(first) || first == u'#' || first == u'@')
        return true;
    switch (QChar::category(first)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace TextInjectionJoining {

QString joined(QStringView before, QStringView text, QStringView after)
{
    if (text.isEmpty())
        return {};
    QString result = text.toString();
    if (endsWord(before) && startsWord(text, true))
        result.prepend(u' ');
    const QString left = before.toString() + result;
    if (startsWord(after, false) && endsWord(left))
        result.append(u' ');
    return result;
}

} // namespace TextInjectionJoining
