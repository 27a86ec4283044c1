/*
 * Answers the stored text, display name and icon name of a polish mode from its table row; only
 * the display name depends on the interface language.
 */
#include "TextPolishMode.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(TextPolishMode mode)
{
    return QLatin1String(ZidiEnumTable::row(mode).rawValue);
}

QString displayName(TextPolishMode mode, ZidiLanguage uiLanguage)
{
    const auto &row = ZidiEnumTable::row(mode);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), uiLanguage);
}

QString symbolName(TextPolishMode mode)
{
    return QLatin1String(ZidiEnumTable::row(mode).symbolName);
}
