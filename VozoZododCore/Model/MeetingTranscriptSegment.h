#pragma once

#include "VozoZododCore/Model/MeetingSpeaker.h"
#include "VozoZododCore/Model/ModelDecodeError.h"

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One recognised stretch of a meeting. Times are seconds from the start of
// the meeting recording.
struct MeetingTranscriptSegment
{
    QUuid id;
    double startSeconds = 0;
    double endSeconds = 0;
    MeetingSpeaker speaker = MeetingSpeaker::me;
    QString text;

    QJsonObject toJson() const;
    static ZidiExpected<MeetingTranscriptSegment, ModelDecodeError> fromJson(const QJsonValue &value);

    friend bool operator==(const MeetingTranscriptSegment &, const MeetingTranscriptSegment &) = default;
};
