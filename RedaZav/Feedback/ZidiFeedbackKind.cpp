/*
 * Keeps the raw value, symbol name and both titles of each feedback kind in one table and answers
 * lookups in either direction from it.
 */
#include "ZidiFeedbackKind.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Localization/ZidiText.h"

namespace {

struct KindRow
{
    ZidiFeedbackKind kind;
    const char *rawValue;
    const char *symbolName;
    const char *englishTitle;
    const char *turkishTitle;
};

// Rows are filled by position in the order of KindRow's fields, so two swapped strings would still
// compile. A new kind needs its row here.
constexpr KindRow kindTable[] = {
    {ZidiFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi"},
    {ZidiFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme"},
    {ZidiFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri"},
    {ZidiFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback", "Genel Görüş"},
};

const KindRow &rowFor(ZidiFeedbackKind kind)
{
    return ZidiEnumTable::row(kindTable, kind);
}

} // namespace

namespace ZidiFeedbackKinds {

QList<ZidiFeedbackKind> allCases()
{
    return ZidiEnumTable::allCases(kindTable);
}

QString rawValue(ZidiFeedbackKind kind)
{
    return QLatin1String(rowFor(kind).rawValue);
}

std::optional<ZidiFeedbackKind> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(kindTable, raw);
}

QString symbolName(ZidiFeedbackKind kind)
{
    return QLatin1String(rowFor(kind).symbolName);
}

QString title(ZidiFeedbackKind kind, ZidiLanguage language)
{
    const KindRow &row = rowFor(kind);
    // Titles hold letters such as "Ö" and are decoded as UTF-8; raw values and symbol names are
    // plain ASCII, so Latin-1 is enough for them.
    return zidiText(QString::fromUtf8(row.englishTitle), QString::fromUtf8(row.turkishTitle), language);
}

} // namespace ZidiFeedbackKinds
