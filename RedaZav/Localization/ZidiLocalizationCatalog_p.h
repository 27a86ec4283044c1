#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The in-memory form of one language's packs, used by ZidiLocalizationStore.
//
// Template matching counts characters as Unicode code points (a surrogate
// pair is one character): cheap, and an index key never ends in half an
// emoji. Combining sequences count as several characters.

namespace ZidiCharacters {
// Code points in `text`.
qsizetype count(QStringView text);
// The first / last `n` code points of `text` (all of it when shorter).
QStringView first(QStringView text, qsizetype n);
QStringView last(QStringView text, qsizetype n);
} // namespace ZidiCharacters

// A pack template ("Deleted {0} items" -> "{0} Elemente gelöscht") made
// ready for matching. Placeholders count only in ascending order from {0}
// without gaps; anything else stays literal text.
struct ZidiCompiledTemplate
{
    // Text before the first placeholder, between each pair and after the
    // last one: always placeholderCount + 1 entries, possibly empty.
    QStringList sourceLiterals;
    int placeholderCount = 0;
    QString targetTemplate;
    // Characters in all literals together; at least 2.
    qsizetype literalWeight = 0;

    // Nothing when the source has no {0} or under 2 characters of literal text.
    static std::optional<ZidiCompiledTemplate> compile(const QString &source, const QString &target);
    // The translated text with the captured parts put in; nothing when the
    // text does not fit or a part would be empty.
    std::optional<QString> apply(QStringView text) const;
};

// Strings by key or English text, and templates indexed by the first (or
// else the last) 3 and 2 characters of their literal text, most specific
// first. Immutable once built; shared between threads without a lock.
class ZidiLoadedLanguageCatalog
{
public:
    ZidiLoadedLanguageCatalog() = default; // the empty catalog
    // Templates are (source, target) pairs; their order decides between
    // templates of equal weight.
    ZidiLoadedLanguageCatalog(QHash<QString, QString> strings, const QList<std::pair<QString, QString>> &templates);

    // `key` empty means none.
    std::optional<QString> lookup(const QString &key, const QString &en) const;
    bool isEmpty() const { return m_strings.isEmpty() && m_byPrefix.isEmpty() && m_bySuffix.isEmpty(); }

private:
    using Index = QHash<QString, QList<ZidiCompiledTemplate>>;
    static std::optional<QString> firstFit(const Index &index, QStringView indexKey, QStringView text);

    QHash<QString, QString> m_strings;
    Index m_byPrefix;
    Index m_bySuffix;
};
