/*
 * Turns filter categories into a list, raw strings and titles, all read from the TableOf rows, so
 * allCases follows the table's order.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIModelFilterCategory.h"

#include "RedaZav/Localization/ZidiText.h"

namespace ZidiAIModelFilterCategories {

QList<ZidiAIModelFilterCategory> allCases()
{
    QList<ZidiAIModelFilterCategory> cases;
    for (const auto &row : ZidiEnumTable::TableOf<ZidiAIModelFilterCategory>::rows)
        cases.append(row.kind);
    return cases;
}

QString rawValue(ZidiAIModelFilterCategory category)
{
    // Read as Latin-1, while the titles are read as UTF-8, so raw values should stay ASCII.
    return QLatin1String(ZidiEnumTable::row(category).rawValue);
}

std::optional<ZidiAIModelFilterCategory> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue<ZidiAIModelFilterCategory>(raw);
}

QString title(ZidiAIModelFilterCategory category, ZidiLanguage language)
{
    // Returns before the table lookup, so this row's two title texts are not used here.
    if (category == ZidiAIModelFilterCategory::zezuvadEd)
        return QStringLiteral("ZezuvadEd");
    const auto &row = ZidiEnumTable::row(category);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), language);
}

} // namespace ZidiAIModelFilterCategories
