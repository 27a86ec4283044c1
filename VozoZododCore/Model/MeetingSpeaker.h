/*
 * Defines the speakers of a transcript along with the table that ties each one to its stored text
 * and its two labels.
 */
#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// Who speaks in a meeting transcript segment.
enum class MeetingSpeaker : unsigned char { me, remote, mixed };

template <>
struct ZidiEnumTable::TableOf<MeetingSpeaker>
{
    struct Row
    {
        MeetingSpeaker kind;
        const char *rawValue;
        const char *english;
        const char *turkish;
    };
    // The second column is written into saved meetings, so changing it makes them unreadable; the
    // labels can be reworded freely.
    static constexpr Row rows[] = {
        {MeetingSpeaker::me, "me", "Me", "Ben"},
        {MeetingSpeaker::remote, "remote", "Remote", "Katılımcı"},
        {MeetingSpeaker::mixed, "mixed", "Mixed", "Karışık"},
    };
};

QString rawValue(MeetingSpeaker speaker);
QString label(MeetingSpeaker speaker, ZidiLanguage uiLanguage);
