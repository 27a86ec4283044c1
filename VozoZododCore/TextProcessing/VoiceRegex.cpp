/*
 * Compiles ICU patterns and runs them over Qt strings, either to rewrite the matches or to report
 * their offsets. The public replacement calls differ only in how they prepare their input:
 * replaceAll parses a template into parts, the literal forms wrap the replacement as a single
 * part, and all of them end in replace, which holds the one matching loop. A pattern that failed
 * to compile leaves m_pattern null, and the calls then hand back the input or an empty list. ICU
 * reads the caller's buffer directly, so offsets are UTF-16 units on both sides.
 */
#include "VozoZododCore/TextProcessing/VoiceRegex.h"

#include <QLoggingCategory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>

Q_LOGGING_CATEGORY(lcRegex, "vozozodod.text.regex")

namespace {

bool fitsIcu(qsizetype length)
{
    // ICU lengths and offsets are int32_t while Qt's are wider. Callers test this before icuAlias,
    // whose cast would otherwise cut the length short.
    return length <= std::numeric_limits<int32_t>::max();
}

// A read-only ICU view of the QString's buffer: no copy is made, so the
// view must not outlive `text`.
icu::UnicodeString icuAlias(QStringView text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

bool isAsciiDigit(QStringView text, qsizetype i)
{
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

// Steps over a surrogate pair as a whole, so a restarted search does not begin in the middle of a
// character. For i == text.size() the result is size + 1, which replace uses as its signal to
// stop.
qsizetype nextCodePoint(QStringView text, qsizetype i)
{
    if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
        return i + 2;
    return i + 1;
}

} // namespace

VoiceRegex::VoiceRegex(QStringView pattern, CaseSensitivity cs)
{
    if (!fitsIcu(pattern.size()))
        return;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = cs == CaseSensitivity::Insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icuAlias(pattern), flags, parseError, status));
    // On failure m_pattern keeps its null value, which is what isValid and the early returns in
    // replace and findAll test.
    if (U_FAILURE(status)) {
        qCDebug(lcRegex) << "pattern does not compile:" << u_errorName(status);
        return;
    }
    m_pattern = std::move(compiled);
}

// Defined here, where regex.h makes RegexPattern a complete type; unique_ptr needs that to delete
// the pattern, and the header only declares the class.
VoiceRegex::~VoiceRegex() = default;
VoiceRegex::VoiceRegex(VoiceRegex &&) noexcept = default;
VoiceRegex &VoiceRegex::operator=(VoiceRegex &&) noexcept = default;

QString VoiceRegex::replaceAll(const QString &text, QStringView replacementTemplate, bool *changed) const
{
    // A part with group -1 is literal text, any other part a capture group. "$1 $2" becomes "",
    // group 1, " ", group 2, "": the literal collected so far is pushed before each group, even
    // when empty.
    std::vector<TemplatePart> parts;
    QString literal;
    for (qsizetype i = 0; i < replacementTemplate.size(); ++i) {
        const QChar c = replacementTemplate[i];
        // A backslash at the very end of the template has nothing to escape and falls through to
        // the last branch, as does a "$" without a digit after it; both are kept as plain text.
        if (c == u'\\' && i + 1 < replacementTemplate.size()) {
            literal += replacementTemplate[++i];
        } else if (c == u'$' && isAsciiDigit(replacementTemplate, i + 1)) {
            int group = 0;
            // Digits are taken greedily, so "$12" means group 12 and not group 1 followed by "2".
            // The bound keeps the number from overflowing: "$12345" stops at group 1234 and leaves
            // "5" as literal text.
            while (isAsciiDigit(replacementTemplate, i + 1) && group < 1000)
                group = group * 10 + (replacementTemplate[++i].unicode() - u'0');
            parts.push_back({literal, -1});
            literal.clear();
            parts.push_back({QString(), group});
        } else {
            literal += c;
        }
    }
    parts.push_back({literal, -1});
    return replace(text, parts, {}, changed);
}

QString VoiceRegex::replaceAllLiteral(const QString &text, const QString &replacement, bool *changed) const
{
    return replace(text, {TemplatePart{replacement, -1}}, {}, changed);
}

QString VoiceRegex::replaceAllLiteral(const QString &text, const QString &replacement,
                                      const std::function<bool(const QString &, Span)> &accept, bool *changed) const
{
    return replace(text, {TemplatePart{replacement, -1}}, accept, changed);
}

QString VoiceRegex::replace(const QString &text, const std::vector<TemplatePart> &parts,
                            const std::function<bool(const QString &, Span)> &accept, bool *changed) const
{
    if (changed)
        *changed = false;
    if (!m_pattern || !fitsIcu(text.size()))
        return text;

    // The matcher keeps a reference to its input instead of a copy, so `input` has to be a named
    // object that outlives it.
    const icu::UnicodeString input = icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;

    QString out;
    qsizetype copiedUpTo = 0;
    bool any = false;
    qsizetype searchFrom = 0;
    // Without `accept` ICU walks the text itself (and steps past empty
    // matches); with it, a refused match restarts the search by hand.
    const auto findNext = [&] {
        return accept ? searchFrom <= text.size() && matcher->find(searchFrom, status) : matcher->find(status);
    };
    while (findNext() && U_SUCCESS(status)) {
        const qsizetype start = matcher->start(status);
        const qsizetype end = matcher->end(status);
        if (accept && !accept(text, {start, end})) {
            searchFrom = nextCodePoint(text, start);
            // Nothing is copied here: copiedUpTo stays put, so the refused text goes out unchanged
            // with the next accepted match or with the tail.
            continue;
        }
        // An empty match must not be found again at the same place.
        searchFrom = end > start ? end : nextCodePoint(text, end);
        if (!any) {
            out.reserve(text.size() + 16);
            any = true;
        }
        out += QStringView(text).sliced(copiedUpTo, start - copiedUpTo);
        for (const TemplatePart &part : parts) {
            if (part.group < 0) {
                // A group number above the pattern's group count inserts nothing. Neither does a
                // group that took no part in the match, for which ICU reports -1 as the start.
                out += part.literal;
            } else if (part.group <= matcher->groupCount()) {
                UErrorCode groupStatus = U_ZERO_ERROR;
                const int32_t gs = matcher->start(part.group, groupStatus);
                const int32_t ge = matcher->end(part.group, groupStatus);
                if (U_SUCCESS(groupStatus) && gs >= 0)
                    out += QStringView(text).sliced(gs, ge - gs);
            }
        }
        copiedUpTo = end;
    }
    if (U_FAILURE(status)) {
        // Backtracking or stack limits: leave this step out rather than
        // returning half-replaced text.
        qCDebug(lcRegex) << "matching failed:" << u_errorName(status);
        return text;
    }
    if (!any)
        return text;
    out += QStringView(text).sliced(copiedUpTo);
    if (changed)
        *changed = true;
    return out;
}

std::vector<VoiceRegex::Match> VoiceRegex::findAll(QStringView text) const
{
    std::vector<Match> matches;
    if (!m_pattern || !fitsIcu(text.size()))
        return matches;
    const icu::UnicodeString input = icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        match.whole = {matcher->start(status), matcher->end(status)};
        // The separate index shift matters to callers: ICU numbers capture groups from 1, while
        // the vector starts at 0, so ICU's group g lands in groups[g - 1].
        for (int32_t g = 1; g <= matcher->groupCount(); ++g)
            match.groups.push_back({matcher->start(g, status), matcher->end(g, status)});
        matches.push_back(std::move(match));
    }
    if (U_FAILURE(status)) {
        qCDebug(lcRegex) << "matching failed:" << u_errorName(status);
        // Matches found before the failure are dropped too, so a caller does not act on a partial
        // list.
        return {};
    }
    return matches;
}

QString VoiceRegex::escapedLiteral(QStringView text)
{
    // In ICU a backslash before any character that is not an ASCII letter or
    // digit makes it literal; letters, digits and non-ASCII characters are
    // literal already. Quoting every other ASCII character (space included)
    // also keeps the text literal under flags such as free-spacing mode.
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                           || u >= 0x80;
        if (!plain && u >= 0x20 && u != 0x7f)
            out += u'\\';
        out += c;
    }
    return out;
}
