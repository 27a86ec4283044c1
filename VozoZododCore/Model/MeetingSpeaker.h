#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <array>

// Who speaks in a meeting transcript segment.
enum class MeetingSpeaker : unsigned char { me, remote, mixed };

template <>
struct EnumCases<MeetingSpeaker>
{
    static constexpr std::array values{MeetingSpeaker::me, MeetingSpeaker::remote, MeetingSpeaker::mixed};
};

QString rawValue(MeetingSpeaker speaker);
QString label(MeetingSpeaker speaker, ZidiLanguage uiLanguage);
