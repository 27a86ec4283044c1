#pragma once

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QList>
#include <QString>

#include <optional>

// The four tabs of the Voice Studio window. The raw values are the case
// names; the views give the tabs their titles.
enum class VoiceStudioTab : unsigned char { dictation, meetings, dictionaryEngine, versionLogs };

template <>
struct ZidiEnumTable::TableOf<VoiceStudioTab>
{
    struct Row
    {
        VoiceStudioTab kind;
        const char *rawValue;
    };
    static constexpr Row rows[] = {
        {VoiceStudioTab::dictation, "dictation"},
        {VoiceStudioTab::meetings, "meetings"},
        {VoiceStudioTab::dictionaryEngine, "dictionaryEngine"},
        {VoiceStudioTab::versionLogs, "versionLogs"},
    };
};

namespace VoiceStudioTabs {
QList<VoiceStudioTab> allCases();
QString rawValue(VoiceStudioTab tab);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<VoiceStudioTab> fromRawValue(QStringView raw);
} // namespace VoiceStudioTabs
