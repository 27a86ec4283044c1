/*
 * Remembers, one bit per kind, whose last save failed, and builds the sentence that names them.
 * note() sets or clears a bit, kinds() turns the bits back into a list in table order, and the
 * static message() looks up each kind's names and joins them in both languages before zidiText
 * gets the interface language.
 */
#include "UnsavedData.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QLocale>

namespace {

struct Row
{
    UnsavedData::Kind kind;
    // As the subject of the sentence, lower case.
    const char *english;
    const char *turkish;
};

// kinds() walks this table, so its order is the order of the sentence, and a kind without a row
// would never be listed there.
constexpr Row rows[] = {
    {UnsavedData::Kind::history, "the dictation history", "dikte geçmişi"},
    {UnsavedData::Kind::dictionary, "the dictionary", "sözlük"},
    {UnsavedData::Kind::settings, "the settings", "ayarlar"},
    {UnsavedData::Kind::meeting, "the meetings", "toplantılar"},
};

unsigned bit(UnsavedData::Kind kind)
{
    // Dictionary (1) and settings (2) unsaved give 2 | 4 = 6 in m_kinds.
    return 1u << unsigned(kind);
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &names, const QString &conjunction)
{
    if (names.size() < 2)
        return names.value(0);
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + u' ' + conjunction + u' ' + names.constLast();
}

// The first letter in its language's capital ("i" is "İ" in Turkish).
QString capitalized(const QString &text, QLocale::Language language)
{
    return QLocale(language).toUpper(text.left(1)) + text.mid(1);
}

} // namespace

bool UnsavedData::note(Kind kind, bool saved)
{
    const unsigned before = m_kinds;
    if (saved)
        m_kinds &= ~bit(kind);
    else
        m_kinds |= bit(kind);
    // Noting the same outcome twice returns false the second time, so a caller can react to
    // changes alone.
    return m_kinds != before;
}

bool UnsavedData::contains(Kind kind) const
{
    return (m_kinds & bit(kind)) != 0;
}

QList<UnsavedData::Kind> UnsavedData::kinds() const
{
    QList<Kind> unsaved;
    for (const Row &row : rows) {
        if (contains(row.kind))
            unsaved.append(row.kind);
    }
    return unsaved;
}

std::optional<QString> UnsavedData::message(ZidiLanguage language) const
{
    if (isEmpty())
        return std::nullopt;
    return message(kinds(), language);
}

QString UnsavedData::logName(Kind kind)
{
    return QString::fromUtf8(ZidiEnumTable::row(rows, kind).english);
}

QString UnsavedData::message(const QList<Kind> &kinds, ZidiLanguage language)
{
    QStringList english;
    QStringList turkish;
    for (const Kind kind : kinds) {
        const Row &row = ZidiEnumTable::row(rows, kind);
        english.append(QString::fromUtf8(row.english));
        turkish.append(QString::fromUtf8(row.turkish));
    }
    return zidiText(capitalized(listed(english, QStringLiteral("and")), QLocale::English)
                        + QStringLiteral(" could not be saved to disk. Trying again…"),
                    capitalized(listed(turkish, QStringLiteral("ve")), QLocale::Turkish)
                        + QStringLiteral(" diske kaydedilemedi. Yeniden deneniyor…"),
                    language);
}
