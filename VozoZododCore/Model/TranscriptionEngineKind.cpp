/*
 * Answers the stored text, display name and badge of a recogniser from its table row, so adding
 * one means extending the table and not these functions.
 */
#include "TranscriptionEngineKind.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(TranscriptionEngineKind kind)
{
    return QLatin1String(ZidiEnumTable::row(kind).rawValue);
}

QString displayName(TranscriptionEngineKind kind, ZidiLanguage uiLanguage)
{
    const auto &row = ZidiEnumTable::row(kind);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), uiLanguage);
}

QString shortBadge(TranscriptionEngineKind kind)
{
    return QLatin1String(ZidiEnumTable::row(kind).shortBadge);
}
