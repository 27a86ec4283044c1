/*
 * Cuts UTF-16 text into user-perceived characters and answers questions about them with Unicode
 * data from ICU. The constructor turns the text into an ascending list of offsets, taken from a
 * per-thread ICU iterator, or from a plain loop when the text is simple, too long for ICU's
 * offsets or ICU fails. Boundary lookups only read that list. The tests and case mappings need no
 * object: they work on the slice they are given, and the upper and lower case tests fall back on
 * the mappings.
 */
#include "VozoZododCore/TextProcessing/VoiceCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// A surrogate pair is joined (D83D DE00 gives U+1F600), while a lone surrogate comes back as it
// is. Empty input gives the noncharacter U+FFFF.
char32_t firstCodePoint(QStringView s)
{
    if (s.isEmpty())
        return 0xFFFF;
    const char16_t a = s[0].unicode();
    if (QChar::isHighSurrogate(a) && s.size() > 1 && QChar::isLowSurrogate(s[1].unicode()))
        return QChar::surrogateToUcs4(a, s[1].unicode());
    return a;
}

// Two units count only as a surrogate pair: "e" followed by U+0301 is one character but two code
// points, so false.
bool isSingleCodePoint(QStringView s)
{
    return s.size() == 1 || (s.size() == 2 && QChar::isHighSurrogate(s[0].unicode()) && QChar::isLowSurrogate(s[1].unicode()));
}

icu::UnicodeString icuCopy(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    // Copied with an explicit length, so the result outlives `s` and needs no terminator.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Below U+0300 every code point is its own character except CR LF: no
// combining marks, joiners, Hangul jamo or regional indicators live there.
// That covers ASCII and the Latin letters of Turkish and most European
// languages without asking ICU's break iterator.
bool segmentsTrivially(QStringView text)
{
    // Surrogates lie above this limit too, so text with an emoji goes to ICU.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

icu::BreakIterator *characterBreakIterator()
{
    // Creating a break iterator loads rule data; one per thread keeps calls cheap
    // and avoids sharing a stateful iterator between threads.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // The null stays for the life of the thread: creation is not tried again, and the
        // constructor uses its own loop.
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

} // namespace

VoiceCharacters::VoiceCharacters(QStringView text)
    : m_text(text)
{
    m_bounds.reserve(text.size() + 1);
    // Empty text keeps just this 0, which makes size() 0.
    m_bounds.push_back(0);
    if (text.isEmpty())
        return;

    // ICU's iterator reports offsets as int32_t, so a longer text can't go through it.
    icu::BreakIterator *it = segmentsTrivially(text) || text.size() > std::numeric_limits<int32_t>::max()
                                 ? nullptr
                                 : characterBreakIterator();
    if (it) {
        UErrorCode status = U_ZERO_ERROR;
        UText *ut = utext_openUChars(nullptr, reinterpret_cast<const char16_t *>(text.utf16()),
                                     static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) {
            it->setText(ut, status);
            if (U_SUCCESS(status)) {
                // The 0 is in the list already; next() gives each later boundary, the text's end
                // last. For "e", U+0301, "x" the list becomes 0, 2, 3.
                for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
                    m_bounds.push_back(p);
            }
        }
        // Detach the iterator from our buffer before it goes away.
        UErrorCode resetStatus = U_ZERO_ERROR;
        UText *empty = utext_openUChars(ut, u"", 0, &resetStatus);
        it->setText(empty, resetStatus);
        utext_close(empty);
        // Bounds that stop short of the end would lose text, so they are dropped down to the
        // leading 0 and the loop below starts afresh.
        if (U_SUCCESS(status) && m_bounds.back() == text.size())
            return;
        m_bounds.resize(1);
    }
    // Trivial segmentation (and the fallback should ICU fail): one code
    // point per character, CR LF kept together.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype next = i + 1;
        const char16_t c = text[i].unicode();
        if (c == u'\r' && next < text.size() && text[next] == u'\n')
            ++next;
        else if (QChar::isHighSurrogate(c) && next < text.size() && QChar::isLowSurrogate(text[next].unicode()))
            ++next;
        // "a\r\nb" gives 0, 1, 3, 4. A lone surrogate becomes a character of its own.
        m_bounds.push_back(next);
        i = next;
    }
}

bool VoiceCharacters::isBoundary(qsizetype utf16Position) const
{
    // Relies on the bounds being ascending; offsets that are negative or past the end are simply
    // not found.
    return std::binary_search(m_bounds.begin(), m_bounds.end(), utf16Position);
}

bool VoiceCharacters::isLetter(QStringView character)
{
    return !character.isEmpty() && u_hasBinaryProperty(firstCodePoint(character), UCHAR_ALPHABETIC);
}

bool VoiceCharacters::isNumber(QStringView character)
{
    // Any numeric type counts, not just decimal digits: "½" is a number here.
    return !character.isEmpty() && u_getIntPropertyValue(firstCodePoint(character), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool VoiceCharacters::isWhitespace(QStringView character)
{
    return !character.isEmpty() && u_hasBinaryProperty(firstCodePoint(character), UCHAR_WHITE_SPACE);
}

bool VoiceCharacters::isUppercase(QStringView character)
{
    if (character.isEmpty())
        return false;
    if (isSingleCodePoint(character) && u_hasBinaryProperty(firstCodePoint(character), UCHAR_UPPERCASE))
        return true;
    // Decides for characters of several code points, such as "E" with U+0301. A digit fails
    // because lowercasing leaves it alone, and the titlecase "ǅ" because uppercasing changes it.
    return uppercased(character) == character && lowercased(character) != character;
}

bool VoiceCharacters::isLowercase(QStringView character)
{
    if (character.isEmpty())
        return false;
    // The property also covers letters without an uppercase form, such as "ª", which the
    // comparison below would reject.
    if (isSingleCodePoint(character) && u_hasBinaryProperty(firstCodePoint(character), UCHAR_LOWERCASE))
        return true;
    return lowercased(character) == character && uppercased(character) != character;
}

QString VoiceCharacters::uppercased(QStringView text, bool turkish)
{
    static const icu::Locale turkishLocale("tr", "TR");
    static const icu::Locale englishLocale("en", "US");
    icu::UnicodeString s = icuCopy(text);
    // The result may be longer than the input: "ß" becomes "SS".
    s.toUpper(turkish ? turkishLocale : englishLocale);
    return fromIcu(s);
}

QString VoiceCharacters::lowercased(QStringView text)
{
    icu::UnicodeString s = icuCopy(text);
    // The root locale turns "I" into "i" whatever the system language; "İ" becomes "i" plus
    // U+0307, so offsets into the input may not fit the result.
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

QString VoiceCharacters::caseFolded(QStringView text)
{
    icu::UnicodeString s = icuCopy(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(s);
}

QStringView VoiceCharacters::trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // White_Space holds only BMP code points, so UTF-16 units can be tested one by one.
    while (begin < end && u_hasBinaryProperty(text[begin].unicode(), UCHAR_WHITE_SPACE))
        ++begin;
    while (end > begin && u_hasBinaryProperty(text[end - 1].unicode(), UCHAR_WHITE_SPACE))
        --end;
    // A view into the caller's text, not a copy. For all-blank text `begin` has reached `end`, and
    // the slice is empty.
    return text.sliced(begin, end - begin);
}
