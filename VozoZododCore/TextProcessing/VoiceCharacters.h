#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// A text seen as a sequence of user-perceived characters (extended grapheme
// clusters, as ICU segments them), with the character tests the text engine
// uses. Letter, number, whitespace, uppercase and lowercase are Unicode
// properties of a whole character; for the first three the character's first
// code point decides (Alphabetic, Numeric_Type, White_Space).
//
// A VoiceCharacters object refers to the text it was made from, which must
// outlive it. Every function may be called from any thread.
class VoiceCharacters
{
public:
    explicit VoiceCharacters(QStringView text);

    qsizetype size() const { return qsizetype(m_bounds.size()) - 1; }
    QStringView operator[](qsizetype i) const { return m_text.sliced(m_bounds[i], m_bounds[i + 1] - m_bounds[i]); }
    // UTF-16 offset of character i (size() gives the text's length).
    qsizetype position(qsizetype i) const { return m_bounds[i]; }
    // True when a character starts (or the text ends) at this UTF-16 offset.
    bool isBoundary(qsizetype utf16Position) const;

    static bool isLetter(QStringView character);
    static bool isNumber(QStringView character);
    static bool isWhitespace(QStringView character);
    // A single code point with the Uppercase property, or a character that
    // uppercasing leaves alone while lowercasing changes it.
    static bool isUppercase(QStringView character);
    // The mirror image of isUppercase.
    static bool isLowercase(QStringView character);
    static bool is(QStringView character, char16_t c) { return character.size() == 1 && character[0] == c; }

    // Full Unicode case mappings; `turkish` applies the Turkish rules (i -> İ).
    static QString uppercased(QStringView text, bool turkish = false);
    // Locale-independent full lowercase mapping.
    static QString lowercased(QStringView text);
    // Full default case folding, the form case-insensitive matching compares.
    static QString caseFolded(QStringView text);
    // Without leading and trailing white space and line breaks (White_Space code points).
    static QStringView trimmed(QStringView text);

private:
    QStringView m_text;
    std::vector<qsizetype> m_bounds; // size() + 1 offsets, first 0, last m_text.size()
};
