/*
 * Answers each lookup from the one rows table in the header, so a new tab's row there serves all
 * three functions.
 */
#include "VoiceStudioTab.h"

QList<VoiceStudioTab> VoiceStudioTabs::allCases()
{
    return ZidiEnumTable::allCases(ZidiEnumTable::TableOf<VoiceStudioTab>::rows);
}

QString VoiceStudioTabs::rawValue(VoiceStudioTab tab)
{
    return QLatin1String(ZidiEnumTable::row(ZidiEnumTable::TableOf<VoiceStudioTab>::rows, tab).rawValue);
}

std::optional<VoiceStudioTab> VoiceStudioTabs::fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(ZidiEnumTable::TableOf<VoiceStudioTab>::rows, raw);
}
