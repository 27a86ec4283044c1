#pragma once

// What the two halves of the view model share inside their files.

#include "VozoZododCore/Model/MeetingSession.h"
#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace VoiceStudioViewModelDetail {

// Index of the first meeting with `id`; -1 when there is none.
inline qsizetype indexOfMeeting(const QList<MeetingSession> &meetings, const QUuid &id)
{
    const auto found = std::find_if(meetings.cbegin(), meetings.cend(),
                                    [&](const MeetingSession &meeting) { return meeting.id == id; });
    return found == meetings.cend() ? -1 : found - meetings.cbegin();
}

} // namespace VoiceStudioViewModelDetail
