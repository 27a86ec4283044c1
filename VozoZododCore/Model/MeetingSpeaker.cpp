/*
 * Looks up a speaker's stored text and its display label in the row table, choosing the label by
 * interface language.
 */
#include "MeetingSpeaker.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(MeetingSpeaker speaker)
{
    return QLatin1String(ZidiEnumTable::row(speaker).rawValue);
}

QString label(MeetingSpeaker speaker, ZidiLanguage uiLanguage)
{
    const auto &row = ZidiEnumTable::row(speaker);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), uiLanguage);
}
