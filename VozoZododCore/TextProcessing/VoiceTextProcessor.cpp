/*
 * Turns dictated text into finished text. process drives the steps in a fixed order: trim, strip
 * filler words, apply the user's dictionary, then normalize spacing and punctuation, capitalize
 * sentence starts, and lay the result out for the chosen mode; raw mode leaves after the
 * dictionary. Each step takes a string and returns a new one, and later steps rely on what earlier
 * ones cleaned up. The fixed patterns and tables are function-local statics that are only read
 * once built, while dictionary entries are compiled per call, with an index of the text ruling out
 * those that cannot occur.
 */
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

#include "VozoZododCore/TextProcessing/VoiceCharacters.h"
#include "VozoZododCore/TextProcessing/VoiceRegex.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor_p.h"

#include <QSet>

#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>

using namespace Qt::StringLiterals;

namespace VoiceTextProcessor {

namespace {

using CS = VoiceRegex::CaseSensitivity;

// Compiled once and shared by every thread (each call makes its own matcher).
// Where a pattern has "\s*" or "[ \t]+" directly before a character that can
// never be white space, the quantifier is possessive: it matches exactly the
// same texts, but a long run of blanks no longer costs quadratic backtracking.
struct Patterns
{
    // The look-arounds keep a filler from matching inside a longer word, so "um" is not cut out of
    // "umbrella". The match also takes the blanks and one comma after the filler, which would
    // otherwise be left hanging.
    const VoiceRegex commonFillers[7]{
        VoiceRegex(uR"((?<![\p{L}\p{N}_])(?:ı{2,}|I{3,})(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])e{3,}(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])a{3,}(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])h+m{2,}(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])u+m+(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])u+h+(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])e+r+m+(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
    };
    // The first two go with or without a comma, but the third needs one after it, so the word
    // stays when it is a working part of the sentence.
    const VoiceRegex turkishFillers[3]{
        VoiceRegex(uR"((?<![\p{L}\p{N}_])[şŞ]ey(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])[yY]ani(?![\p{L}\p{N}_])\s*,?)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])[iİ]şte(?![\p{L}\p{N}_])\s*+,)", CS::Insensitive),
    };
    const VoiceRegex englishFillers[3]{
        VoiceRegex(uR"(,\s*+like\s*+,)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])like\s*+,)", CS::Insensitive),
        VoiceRegex(uR"((?<![\p{L}\p{N}_])you\s++know\s*+,)", CS::Insensitive),
    };

    const VoiceRegex blankRuns{uR"([ \t]{2,})"};

    // Turns "done. , next" into "done. next": the sentence mark wins and the comma goes.
    const VoiceRegex commaAfterPunctuation{uR"(([\.!\?:])\s*+,)"};
    // Matches do not overlap, so one pass over "a, , , b" gives "a, , b". The rest is left to
    // blanksBeforePunctuation, which makes it "a,, b", and to commaRuns, which makes it "a, b".
    const VoiceRegex doubleComma{uR"(,\s*+,)"};

    const VoiceRegex blanksBeforePunctuation{uR"([ \t]++([,\.\!\?;:]))"};
    // Only a letter triggers the space, so "yes,no" is split while "1,5" keeps its comma tight.
    // The period is missing from the class because insertSentenceSpaceAfterPeriods has to look at
    // the word after it first.
    const VoiceRegex letterAfterPunctuation{uR"(([,;!\?])([\p{L}]))"};
    const VoiceRegex commaRuns{uR"(,{2,})"};
    const VoiceRegex commaBeforeSentenceEnd{uR"(,\s*+([\.!\?]))"};
    const VoiceRegex trailingBlanks{uR"([ \t]++\n)"};
    const VoiceRegex leadingBlanks{uR"(\n[ \t]+)"};
    const VoiceRegex emptyLineRuns{uR"(\n{3,})"};

    // Group 1 ends exactly where the period stands, and group 2 is the whole run of letters after
    // it. insertSentenceSpaceAfterPeriods depends on both.
    const VoiceRegex periodBetweenLetters{uR"(([\p{L}])\.([\p{L}]+))"};
};

const Patterns &patterns()
{
    // A function-local static is initialized once, on the first call, even when several threads
    // arrive together. Later calls pay nothing for compiling.
    static const Patterns compiled;
    return compiled;
}

constexpr QStringView wordGuardBefore = uR"((?<![\p{L}\p{N}_]))";
constexpr QStringView wordGuardAfter = uR"((?![\p{L}\p{N}_]))";

// After a period, these mark a domain or a file name rather than a new sentence.
const QSet<QString> &preservedExtensions()
{
    // Entries must be in lower case, since the lookup lowercases the word it found before
    // comparing.
    static const QSet<QString> extensions{
        u"com"_s, u"org"_s, u"net"_s, u"io"_s,   u"dev"_s, u"app"_s,  u"ai"_s,   u"tr"_s,  u"co"_s,
        u"js"_s,  u"ts"_s,  u"tsx"_s, u"jsx"_s,  u"swift"_s, u"py"_s, u"go"_s,   u"rs"_s,  u"php"_s,
        u"json"_s, u"yaml"_s, u"yml"_s, u"md"_s, u"txt"_s, u"srt"_s,  u"wav"_s,  u"mp3"_s, u"csv"_s,
    };
    return extensions;
}

QString collapseBlanksAndTrim(const QString &text)
{
    // Line feeds are not in the pattern's class, so line breaks inside the text survive; only
    // those at the ends are trimmed away.
    return detail::trimmed(patterns().blankRuns.replaceAll(text, u" "));
}

QString cleanupOrphanedPunctuation(const QString &text)
{
    const Patterns &p = patterns();
    // An orphan at the very start is replaced by a line feed as well: " ; so" becomes "\nso", and
    // the final trim takes that line feed off again.
    QString result = detail::replaceOrphansAtLineStarts(text);
    result = p.commaAfterPunctuation.replaceAll(result, u"$1");
    result = p.doubleComma.replaceAll(result, u",");
    return detail::trimmed(result);
}

QString insertSentenceSpaceAfterPeriods(const QString &text)
{
    // The matches are offsets into `text`, which stays untouched while `result` is edited.
    // "end.Next" becomes "end. Next", while "notes.txt" is left alone because "txt" is a preserved
    // extension.
    const std::vector<VoiceRegex::Match> matches = patterns().periodBetweenLetters.findAll(text);
    if (matches.empty())
        return text;
    const VoiceCharacters characters(text);
    QString result = text;
    // Last to first, so that the offsets of earlier matches stay valid as the text grows.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const VoiceRegex::Span after = it->groups[1];
        const QString extension = VoiceCharacters::lowercased(QStringView(text).sliced(after.start, after.end - after.start));
        if (preservedExtensions().contains(extension))
            continue;
        const qsizetype period = it->groups[0].end;
        // The period is split off only if it is a character of its own with a boundary on both
        // sides; otherwise the inserted space would break up a combined character.
        if (!characters.isBoundary(period) || !characters.isBoundary(period + 1))
            continue;
        result.replace(period, 1, u". "_s);
    }
    return result;
}

QString formatAsEmail(QStringView text, bool isTurkish)
{
    const QString body = detail::ensureTerminalPunctuation(text);
    const QString lowered = VoiceCharacters::lowercased(body);
    // The blank after "hi" and "dear" is part of the test, so a text starting with "history" still
    // gets a greeting.
    static const QStringView greetingPrefixes[] = {u"merhaba", u"selam", u"hi ", u"hello", u"dear "};
    const bool greeted = std::any_of(std::begin(greetingPrefixes), std::end(greetingPrefixes),
                                     [&](QStringView prefix) { return lowered.startsWith(prefix); });
    QString greeting;
    if (!greeted)
        greeting = isTurkish ? u"Merhaba,\n\n"_s : u"Hello,\n\n"_s;
    return greeting + body + (isTurkish ? u"\n\nİyi çalışmalar,"_s : u"\n\nBest regards,"_s);
}

QString formatAsCodeNotes(const QString &text)
{
    const QStringList sentences = detail::splitIntoSentences(text);
    // With no more than one sentence the whole text becomes a single bullet. Unlike the summary
    // format, neither path adds a closing period.
    if (sentences.size() < 2)
        return u"- "_s + text;
    QStringList lines;
    lines.reserve(sentences.size());
    for (const QString &sentence : sentences)
        lines.append(u"- "_s + sentence);
    return lines.join(u'\n');
}

QString formatAsBulletSummary(const QString &text)
{
    const QStringList sentences = detail::splitIntoSentences(text);
    if (sentences.isEmpty())
        return text;
    QStringList lines;
    lines.reserve(sentences.size());
    for (const QString &sentence : sentences)
        lines.append(u"• "_s + detail::ensureTerminalPunctuation(sentence));
    return lines.join(u'\n');
}

// The trimmed spoken pattern of a dictionary entry with the data its pass needs.
struct PreparedEntry
{
    // Borrowed from the caller's list, which must stay alive and unchanged while the prepared
    // entries are in use.
    const DictionaryReplacement *entry = nullptr;
    QString spoken;
    qsizetype length = 0; // in characters
    // A word guard on a side whose edge character is a letter, a number or "_".
    bool guardBefore = false;
    bool guardAfter = false;
};

std::vector<PreparedEntry> preparedEntries(const QList<DictionaryReplacement> &entries)
{
    const auto isWordCharacter = [](QStringView c) {
        return VoiceCharacters::isLetter(c) || VoiceCharacters::isNumber(c) || VoiceCharacters::is(c, u'_');
    };
    std::vector<PreparedEntry> prepared;
    prepared.reserve(entries.size());
    for (const DictionaryReplacement &entry : entries) {
        QString spoken = detail::trimmed(entry.spokenPattern);
        // A blank entry has no edge characters to inspect, and its empty pattern would match at
        // every position.
        if (spoken.isEmpty())
            continue;
        const VoiceCharacters characters(spoken);
        const qsizetype length = characters.size();
        // Guards are decided per side. For "c++" the front is guarded but the end is not, so it is
        // found in "c++11" but not in "abc++".
        const bool before = isWordCharacter(characters[0]);
        const bool after = isWordCharacter(characters[length - 1]);
        prepared.push_back({&entry, std::move(spoken), length, before, after});
    }
    // Longer patterns go first, so "new york city" is replaced before "new york" can take its
    // beginning. The sort is stable, which lets entries of equal length keep the order of the
    // list.
    std::stable_sort(prepared.begin(), prepared.end(),
                     [](const PreparedEntry &a, const PreparedEntry &b) { return a.length > b.length; });
    return prepared;
}

// The entry as one pattern, guards included: the plain form of the rule.
QString applyEntryPattern(const PreparedEntry &prepared, const QString &text, bool *changed)
{
    QString pattern;
    if (prepared.guardBefore)
        pattern += wordGuardBefore;
    pattern += VoiceRegex::escapedLiteral(prepared.spoken);
    if (prepared.guardAfter)
        pattern += wordGuardAfter;
    // The guards are look-arounds and consume nothing, so only the spoken text itself is replaced,
    // not its neighbours.
    const VoiceRegex regex(pattern, prepared.entry->caseSensitive ? CS::Sensitive : CS::Insensitive);
    return regex.replaceAllLiteral(text, prepared.entry->replacement, changed);
}

// What the guards look for. Matching without case makes ICU widen a class to
// its case closure, which adds U+0345 (it folds to a Greek letter), so the
// case-insensitive guard uses the closure too.
const icu::UnicodeSet &wordCharacters(bool caseInsensitive)
{
    static const std::array<icu::UnicodeSet, 2> sets = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::array<icu::UnicodeSet, 2> result{icu::UnicodeSet(u"[\\p{L}\\p{N}_]", status), icu::UnicodeSet()};
        result[1] = result[0];
        result[1].closeOver(USET_CASE_INSENSITIVE);
        // The closure can add multi-character strings. The guards ask about single code points
        // only, so these are removed.
        result[1].removeAllStrings();
        // A frozen set can no longer be modified, which allows threads to read the shared sets
        // without a lock.
        result[0].freeze();
        result[1].freeze();
        return result;
    }();
    return sets[caseInsensitive ? 1 : 0];
}

// Needs i >= 1. An unpaired surrogate is returned as it is. guardsHold meets this condition by
// testing match.start > 0 first, and the matching one of codePointAt by testing match.end against
// the size.
char32_t codePointBefore(const QString &text, qsizetype i)
{
    const char16_t low = text[i - 1].unicode();
    if (QChar::isLowSurrogate(low) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode()))
        return QChar::surrogateToUcs4(text[i - 2].unicode(), low);
    return low;
}

char32_t codePointAt(const QString &text, qsizetype i)
{
    const char16_t high = text[i].unicode();
    if (QChar::isHighSurrogate(high) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(high, text[i + 1].unicode());
    return high;
}

// The same replacement as applyEntryPattern, faster: compiling a pattern
// with \p{L} costs ICU a tenth of a millisecond or more (far more without
// case), so only the literal is compiled and the guards are checked here.
QString applyEntryGuarded(const PreparedEntry &prepared, const QString &text, bool *changed)
{
    const bool caseSensitive = prepared.entry->caseSensitive;
    const VoiceRegex literal(VoiceRegex::escapedLiteral(prepared.spoken),
                             caseSensitive ? CS::Sensitive : CS::Insensitive);
    const icu::UnicodeSet &word = wordCharacters(!caseSensitive);
    // Looks at the text as it was before this entry's pass, not at the output being built. With
    // the entry "cat" in "concat cat", the match at 3 follows an "n" and is refused; the search
    // goes on and the match at 7 is taken.
    const auto guardsHold = [&](const QString &current, VoiceRegex::Span match) {
        if (prepared.guardBefore && match.start > 0 && word.contains(codePointBefore(current, match.start)))
            return false;
        if (prepared.guardAfter && match.end < current.size() && word.contains(codePointAt(current, match.end)))
            return false;
        return true;
    };
    return literal.replaceAllLiteral(text, prepared.entry->replacement, guardsHold, changed);
}

// Tells quickly whether a needle can occur in a text: a Bloom-style table of
// the text's adjacent UTF-16 pairs rejects most needles without a search.
// A user dictionary has hundreds of entries and most never occur in a given
// dictation, so this spares compiling and running their patterns.
class PresenceIndex
{
public:
    explicit PresenceIndex(QString haystack)
        : m_haystack(std::move(haystack))
        , m_pairs(std::make_unique<std::bitset<kBits>>())
    {
        // Records each single unit, paired with 0, and each adjacent pair. A needle that occurs in
        // the text therefore finds all its bits set, and mayContain cannot reject it by mistake.
        for (qsizetype i = 0; i < m_haystack.size(); ++i) {
            m_pairs->set(slot(m_haystack[i].unicode(), 0));
            if (i + 1 < m_haystack.size())
                m_pairs->set(slot(m_haystack[i].unicode(), m_haystack[i + 1].unicode()));
        }
    }

    bool mayContain(QStringView needle) const
    {
        for (qsizetype i = 0; i < needle.size(); ++i) {
            if (!m_pairs->test(slot(needle[i].unicode(), 0)))
                return false;
            if (i + 1 < needle.size() && !m_pairs->test(slot(needle[i].unicode(), needle[i + 1].unicode())))
                return false;
        }
        // Different pairs can share a slot, so passing the table proves nothing yet. This search
        // settles it, and only needles that got through the table pay for it.
        return m_haystack.contains(needle);
    }

private:
    static constexpr size_t kBits = 1 << 16;
    // The multiplier of `a` is odd and the table size is a power of two, so single units (b == 0)
    // each get a slot of their own. Overflow in the arithmetic does no harm, as only the low 16
    // bits count.
    static size_t slot(char16_t a, char16_t b) { return (size_t(a) * 40503u + size_t(b) * 2654435761u + b) % kBits; }

    QString m_haystack;
    std::unique_ptr<std::bitset<kBits>> m_pairs;
};

} // namespace

namespace detail {

QString trimmed(QStringView text)
{
    return VoiceCharacters::trimmed(text).toString();
}

QString replaceOrphansAtLineStarts(const QString &text)
{
    // White_Space holds only BMP code points, which is also what ICU's \s is.
    const auto isBlank = [&](qsizetype i) { return u_hasBinaryProperty(text[i].unicode(), UCHAR_WHITE_SPACE); };
    const auto isOrphan = [&](qsizetype i) { return text[i] == u',' || text[i] == u';'; };
    const qsizetype n = text.size();
    QString out;
    qsizetype copiedUpTo = 0;
    qsizetype i = 0;
    while (i < n) {
        if (i != 0 && text[i] != u'\n') {
            ++i;
            continue;
        }
        // A match may start here: at the very start (the "^" branch, which
        // consumes nothing) or at a line feed.
        qsizetype k = (i == 0 && text[i] != u'\n') ? i : i + 1;
        while (k < n && isBlank(k))
            ++k;
        if (k < n && isOrphan(k)) {
            while (k < n && isOrphan(k))
                ++k;
            while (k < n && isBlank(k))
                ++k;
            out += QStringView(text).sliced(copiedUpTo, i - copiedUpTo);
            out += u'\n';
            copiedUpTo = k;
            i = k;
        } else {
            // Every line feed up to k ends in the same blank run and fails the same way.
            i = std::max(i + 1, k);
        }
    }
    // A replacement consumes at least one comma or semicolon, so copiedUpTo is above 0 as soon as
    // one was made. Zero therefore means the text can be returned unchanged.
    if (copiedUpTo == 0)
        return text;
    out += QStringView(text).sliced(copiedUpTo);
    return out;
}

QString ensureTerminalPunctuation(QStringView text)
{
    const QStringView body = VoiceCharacters::trimmed(text);
    if (body.isEmpty())
        return QString();
    const VoiceCharacters characters(body);
    const QStringView last = characters[characters.size() - 1];
    // The closing mark may also be ":", ";" or "…", so "Note:" gets no extra period. A last
    // character of more than one unit cannot be one of these marks and gets the period.
    if (last.size() == 1 && QStringView(u".!?:;…").contains(last[0]))
        return body.toString();
    return body + u'.';
}

QStringList splitIntoSentences(QStringView text)
{
    QStringList sentences;
    const VoiceCharacters characters(text);
    qsizetype start = 0; // UTF-16 offset where the current sentence begins
    // Blank pieces are dropped here, so empty lines, or a line feed right after a period, produce
    // no empty sentences.
    const auto flush = [&](qsizetype end) {
        const QStringView sentence = VoiceCharacters::trimmed(text.sliced(start, end - start));
        if (!sentence.isEmpty())
            sentences.append(sentence.toString());
    };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView c = characters[i];
        if (VoiceCharacters::is(c, u'\n')) {
            flush(characters.position(i));
            start = characters.position(i + 1);
            continue;
        }
        const bool ender = VoiceCharacters::is(c, u'.') || VoiceCharacters::is(c, u'!') || VoiceCharacters::is(c, u'?');
        // The mark must be followed by white space or the end of the text. "v1.2 is out. Try it"
        // gives "v1.2 is out." and "Try it", and a run such as "..." ends the sentence only at its
        // last period.
        if (ender && (i + 1 == characters.size() || VoiceCharacters::isWhitespace(characters[i + 1]))) {
            flush(characters.position(i + 1));
            start = characters.position(i + 1);
        }
    }
    flush(text.size());
    return sentences;
}

QString applyDictionaryByPatterns(const QList<DictionaryReplacement> &entries, const QString &text)
{
    QString result = text;
    // Each entry works on the output of the ones before it, in the same longest-first order as
    // applyDictionary, but without the presence check.
    for (const PreparedEntry &prepared : preparedEntries(entries))
        result = applyEntryPattern(prepared, result, nullptr);
    return result;
}

} // namespace detail

QString process(const QString &text, VoiceLanguageMode language, TextPolishMode polishMode, bool removeFillers,
                const QList<DictionaryReplacement> &dictionary)
{
    QString result = detail::trimmed(text);
    if (result.isEmpty())
        return QString();
    // Runs before the dictionary so that a filler cannot split a spoken pattern: "new um york"
    // becomes "new york" and can then match an entry. Replacement texts, in turn, are not searched
    // for fillers.
    if (removeFillers)
        result = stripFillerWords(result, language);
    if (!dictionary.isEmpty())
        result = applyDictionary(dictionary, result);
    if (polishMode == TextPolishMode::raw)
        return collapseBlanksAndTrim(result);

    // Code notes keep their periods tight, so that "foo.bar" is not pulled apart.
    result = normalizeSpacingAndPunctuation(result, polishMode == TextPolishMode::codeNotes);
    const bool isTurkish = effectiveIsTurkish(language);
    // Must follow the spacing step, because a letter directly after a period is not capitalized.
    // "end.next" has to become "end. next" first to end up as "End. Next".
    result = applySmartCapitalization(result, isTurkish);

    switch (polishMode) {
    case TextPolishMode::raw:
    case TextPolishMode::cleanPunctuation:
        return detail::ensureTerminalPunctuation(result);
    case TextPolishMode::email:
        return formatAsEmail(result, isTurkish);
    case TextPolishMode::codeNotes:
        return formatAsCodeNotes(result);
    case TextPolishMode::summary:
        return formatAsBulletSummary(result);
    }
    return result;
}

QString stripFillerWords(const QString &text, VoiceLanguageMode language)
{
    const Patterns &p = patterns();
    QString result = text;
    // A space is put in rather than nothing, so that "well um,then" does not run together; the
    // surplus blanks are collapsed at the end.
    for (const VoiceRegex &filler : p.commonFillers)
        result = filler.replaceAll(result, u" ");
    // The two tests exclude one language each, so a mode that is neither English nor Turkish runs
    // both sets.
    if (language != VoiceLanguageMode::english) {
        for (const VoiceRegex &filler : p.turkishFillers)
            result = filler.replaceAll(result, u" ");
    }
    if (language != VoiceLanguageMode::turkish) {
        for (const VoiceRegex &filler : p.englishFillers)
            result = filler.replaceAll(result, u" ");
    }
    result = cleanupOrphanedPunctuation(result);
    return collapseBlanksAndTrim(result);
}

QString applyDictionary(const QList<DictionaryReplacement> &entries, const QString &text)
{
    QString result = text;
    // Built on first need and dropped whenever a replacement changes the text.
    std::optional<PresenceIndex> exact;
    std::optional<PresenceIndex> folded;
    for (const PreparedEntry &prepared : preparedEntries(entries)) {
        // A case-insensitive ICU match compares full case foldings, so an
        // entry can only match where its folding occurs in the text's folding.
        const bool caseSensitive = prepared.entry->caseSensitive;
        std::optional<PresenceIndex> &index = caseSensitive ? exact : folded;
        // Which index is used depends on the entry, and each is built from the current `result`. A
        // dictionary with entries of one kind only never builds the other index.
        if (!index)
            index.emplace(caseSensitive ? result : VoiceCharacters::caseFolded(result));
        const QString needle = caseSensitive ? prepared.spoken : VoiceCharacters::caseFolded(prepared.spoken);
        if (!index->mayContain(needle))
            continue;
        bool changed = false;
        result = applyEntryGuarded(prepared, result, &changed);
        // Both indexes describe the old text. If kept, they could rule out a later entry that
        // matches only because of this replacement.
        if (changed) {
            exact.reset();
            folded.reset();
        }
    }
    return result;
}

QString normalizeSpacingAndPunctuation(const QString &text, bool preserveCodeDots)
{
    const Patterns &p = patterns();
    QString result = text;
    // Pairs go first; replacing lone carriage returns before them would turn each "\r\n" into two
    // line feeds. The patterns below know only "\n" as a line break.
    result.replace(u"\r\n"_s, u"\n"_s);
    result.replace(u'\r', u'\n');
    result = cleanupOrphanedPunctuation(result);
    result = collapseBlanksAndTrim(result);
    result = p.blanksBeforePunctuation.replaceAll(result, u"$1");
    result = p.letterAfterPunctuation.replaceAll(result, u"$1 $2");
    if (!preserveCodeDots)
        result = insertSentenceSpaceAfterPeriods(result);
    // Comma runs shrink before the comma in front of a sentence mark is removed. "ok,,." becomes
    // "ok,." and then "ok."; the other way round, one comma would remain.
    result = p.commaRuns.replaceAll(result, u",");
    result = p.commaBeforeSentenceEnd.replaceAll(result, u"$1");
    // Blanks around line feeds go before the empty lines are counted. "a\n \n\nb" first becomes
    // "a\n\n\nb", and only then does emptyLineRuns see three line feeds and cut them to two.
    result = p.trailingBlanks.replaceAll(result, u"\n");
    result = p.leadingBlanks.replaceAll(result, u"\n");
    result = p.emptyLineRuns.replaceAll(result, u"\n\n");
    return detail::trimmed(result);
}

QString applySmartCapitalization(const QString &text, bool isTurkish)
{
    if (text.isEmpty())
        return QString();
    const VoiceCharacters c(text);
    const qsizetype n = c.size();
    QString out;
    out.reserve(text.size() + 8);
    // Set while the next letter begins a sentence. White space, quotes, opening brackets, hyphens
    // and bullets leave it as it is, and other ordinary characters clear it, so in "3 apples" the
    // word keeps its small letter.
    bool capitalizeNext = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView ch = c[i];
        if (capitalizeNext && VoiceCharacters::isLetter(ch)) {
            // A word that already has a capital after its first letter
            // ("iPhone", "macOS") is a name written as intended.
            bool innerCapital = false;
            // The scan covers the rest of the word, digits included, and stops at the first other
            // character, so a capital in the next word has no influence.
            for (qsizetype j = i + 1; j < n && (VoiceCharacters::isLetter(c[j]) || VoiceCharacters::isNumber(c[j])); ++j) {
                if (VoiceCharacters::isUppercase(c[j])) {
                    innerCapital = true;
                    break;
                }
            }
            if (!innerCapital && VoiceCharacters::isLowercase(ch))
                out += VoiceCharacters::uppercased(ch, isTurkish);
            else
                out += ch;
            capitalizeNext = false;
            continue;
        }
        out += ch;
        if (ch.size() != 1) {
            // A character of several units cannot be one of the marks below. Unless it is white
            // space it counts as content and clears the flag.
            capitalizeNext = capitalizeNext && VoiceCharacters::isWhitespace(ch);
            continue;
        }
        switch (ch[0].unicode()) {
        case u'!':
        case u'?':
        case u'\n':
            capitalizeNext = true;
            break;
        case u'.':
            if (i > 0 && i + 1 < n && VoiceCharacters::isNumber(c[i - 1]) && VoiceCharacters::isNumber(c[i + 1]))
                break; // a decimal point
            // A letter directly after the period means a name such as "example.com", so the flag
            // is not newly set, though one already set stays. In "1. milk" a blank follows, and
            // the result is "1. Milk".
            if (i + 1 < n)
                capitalizeNext = capitalizeNext || !VoiceCharacters::isLetter(c[i + 1]);
            else
                capitalizeNext = true;
            break;
        case u'"':
        case u'\'':
        case u'(':
        case u'[':
        case u'-':
        case u'•':
            break;
        default:
            capitalizeNext = capitalizeNext && VoiceCharacters::isWhitespace(ch);
            break;
        }
    }
    return out;
}

} // namespace VoiceTextProcessor
