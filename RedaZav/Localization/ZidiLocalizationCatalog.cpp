/*
 * Translates an English text with one language's loaded strings, first by exact match and then by
 * templates whose numbered placeholders capture the variable parts. Building the catalog splits
 * each usable template into its literal pieces and files it under a short key cut from its start
 * or, failing that, its end, heaviest first. A lookup cuts keys of the same lengths from the
 * requested text, so only templates sharing those characters are tried. The tables are filled
 * during construction and only read afterwards.
 */
#include "ZidiLocalizationCatalog_p.h"

#include <algorithm>

namespace ZidiCharacters {

// A high surrogate directly followed by a low one moves the index twice but counts once. An
// unpaired surrogate counts as a character of its own.
qsizetype count(QStringView text)
{
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++characters;
    }
    return characters;
}

// The result is a view into the caller's text, so it must not outlive that text.
QStringView first(QStringView text, qsizetype n)
{
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < n && end < text.size(); ++taken) {
        if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
            ++end;
        ++end;
    }
    return text.first(end);
}

// Walks back from the end, so the cost depends on n and not on the length of the text.
QStringView last(QStringView text, qsizetype n)
{
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < n && start > 0; ++taken) {
        --start;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
    }
    return text.sliced(start);
}

} // namespace ZidiCharacters

namespace {

QString placeholder(int index)
{
    return u'{' + QString::number(index) + u'}';
}

} // namespace

std::optional<ZidiCompiledTemplate> ZidiCompiledTemplate::compile(const QString &source, const QString &target)
{
    ZidiCompiledTemplate compiled;
    qsizetype position = 0;
    int n = 0;
    // Each marker is searched for after the previous one. In "{1} of {0}" the search for {1}
    // starts behind {0} and fails, so the literals are "{1} of " and "", with one placeholder and
    // a weight of 7.
    for (;;) {
        const QString marker = placeholder(n);
        const qsizetype found = source.indexOf(marker, position);
        if (found < 0)
            break;
        compiled.sourceLiterals.append(source.sliced(position, found - position));
        position = found + marker.size();
        ++n;
    }
    if (n == 0)
        return std::nullopt;
    compiled.sourceLiterals.append(source.sliced(position));
    compiled.placeholderCount = n;
    compiled.targetTemplate = target;
    for (const QString &literal : std::as_const(compiled.sourceLiterals))
        compiled.literalWeight += ZidiCharacters::count(literal);
    // "{0}%" has a weight of 1 and is refused here; it would otherwise fit nearly every text that
    // ends in a percent sign.
    if (compiled.literalWeight < 2)
        return std::nullopt;
    return compiled;
}

std::optional<QString> ZidiCompiledTemplate::apply(QStringView text) const
{
    // A quick reject on code units (never fewer than characters). The checks
    // below need every literal plus one non-empty part per placeholder, which
    // is always more than literalWeight characters.
    if (text.size() < literalWeight)
        return std::nullopt;
    const QString &head = sourceLiterals.constFirst();
    const QString &tail = sourceLiterals.constLast();
    if (!head.isEmpty() && !text.startsWith(head))
        return std::nullopt;
    if (!tail.isEmpty() && !text.endsWith(tail))
        return std::nullopt;
    const qsizetype bodyStart = head.size();
    const qsizetype bodyEnd = text.size() - tail.size();
    // Head and tail can both match and still overlap, because the weight counts code points while
    // these sizes are code units. With "😀{0}😀" and the text "😀", bodyStart is 2 and bodyEnd is 0,
    // and sliced() must not get a negative length.
    if (bodyEnd < bodyStart)
        return std::nullopt;
    const QStringView body = text.sliced(bodyStart, bodyEnd - bodyStart);

    QList<QStringView> captures;
    captures.reserve(placeholderCount);
    qsizetype position = 0;
    // Each middle literal is taken at its first occurrence, so earlier captures are as short as
    // possible and the last takes the rest. "Copied {0} of {1}" on "Copied 3 of 10" has the body
    // "3 of 10" and captures "3" and "10".
    for (qsizetype i = 1; i + 1 < sourceLiterals.size(); ++i) {
        const QString &middle = sourceLiterals.at(i);
        // Two adjacent placeholders, as in "{0}{1}", give no boundary to split at, so such a
        // template never fits.
        if (middle.isEmpty())
            return std::nullopt;
        const qsizetype found = body.indexOf(middle, position);
        if (found < 0)
            return std::nullopt;
        captures.append(body.sliced(position, found - position));
        position = found + middle.size();
    }
    captures.append(body.sliced(position));
    if (std::any_of(captures.cbegin(), captures.cend(), [](QStringView capture) { return capture.isEmpty(); }))
        return std::nullopt;

    // Markers are replaced by number, so the target may use them in a different order from the
    // source or repeat one.
    QString result = targetTemplate;
    for (int i = 0; i < captures.size(); ++i)
        result.replace(placeholder(i), captures.at(i).toString());
    return result;
}

ZidiLoadedLanguageCatalog::ZidiLoadedLanguageCatalog(QHash<QString, QString> strings,
                                                     const QList<std::pair<QString, QString>> &templates)
    : m_strings(std::move(strings))
{
    for (const auto &[source, target] : templates) {
        if (target.isEmpty())
            continue;
        std::optional<ZidiCompiledTemplate> compiled = ZidiCompiledTemplate::compile(source, target);
        if (!compiled)
            continue;
        const QString &head = compiled->sourceLiterals.constFirst();
        const QString &tail = compiled->sourceLiterals.constLast();
        // A head of exactly 2 characters gives a 2-character key and a longer one a 3-character
        // key, which is why lookup() tries both lengths. A template with fewer than 2 characters
        // at both ends enters neither index.
        if (ZidiCharacters::count(head) >= 2)
            m_byPrefix[ZidiCharacters::first(head, 3).toString()].append(std::move(*compiled));
        else if (ZidiCharacters::count(tail) >= 2)
            m_bySuffix[ZidiCharacters::last(tail, 3).toString()].append(std::move(*compiled));
    }
    const auto heaviestFirst = [](const ZidiCompiledTemplate &a, const ZidiCompiledTemplate &b) {
        return a.literalWeight > b.literalWeight;
    };
    // The sort has to be stable to keep the caller's order among templates of equal weight.
    for (Index *index : {&m_byPrefix, &m_bySuffix}) {
        for (auto it = index->begin(); it != index->end(); ++it)
            std::stable_sort(it->begin(), it->end(), heaviestFirst);
    }
}

std::optional<QString> ZidiLoadedLanguageCatalog::firstFit(const Index &index, QStringView indexKey, QStringView text)
{
    const auto found = index.constFind(indexKey.toString());
    if (found == index.cend())
        return std::nullopt;
    // The first fit wins, so the sorting done by the constructor decides which of several fitting
    // templates is used.
    for (const ZidiCompiledTemplate &candidate : *found) {
        if (std::optional<QString> result = candidate.apply(text))
            return result;
    }
    return std::nullopt;
}

std::optional<QString> ZidiLoadedLanguageCatalog::lookup(const QString &key, const QString &en) const
{
    if (!key.isEmpty()) {
        if (const auto found = m_strings.constFind(key); found != m_strings.cend())
            return *found;
    }
    if (const auto found = m_strings.constFind(en); found != m_strings.cend())
        return *found;
    // Texts of up to 2 characters are only ever matched exactly.
    if (ZidiCharacters::count(ZidiCharacters::first(en, 3)) <= 2)
        return std::nullopt;
    // "Deleted 3 items" is tried under "Del" and then "De", and only then by its ending, "ems" and
    // "ms". Weight ranks templates only within one key: a fit under a longer key wins over a
    // heavier template under a shorter one, and a prefix fit wins over a suffix fit.
    if (!m_byPrefix.isEmpty()) {
        for (const qsizetype length : {3, 2}) {
            if (std::optional<QString> result = firstFit(m_byPrefix, ZidiCharacters::first(en, length), en))
                return result;
        }
    }
    if (!m_bySuffix.isEmpty()) {
        for (const qsizetype length : {3, 2}) {
            if (std::optional<QString> result = firstFit(m_bySuffix, ZidiCharacters::last(en, length), en))
                return result;
        }
    }
    return std::nullopt;
}
