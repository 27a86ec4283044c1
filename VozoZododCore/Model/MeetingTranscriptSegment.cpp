/*
 * Converts one transcript segment to and from JSON, storing the speaker as its raw text and not as
 * a number, so reordering the enumeration leaves saved files readable.
 */
#include "MeetingTranscriptSegment.h"

#include "ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

QJsonObject MeetingTranscriptSegment::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), ZidiJson::uuidString(id)},
        {QStringLiteral("startSeconds"), startSeconds},
        {QStringLiteral("endSeconds"), endSeconds},
        {QStringLiteral("speaker"), rawValue(speaker)},
        {QStringLiteral("text"), text},
    };
}

ZidiExpected<MeetingTranscriptSegment, ModelDecodeError> MeetingTranscriptSegment::fromJson(const QJsonValue &value)
{
    ModelJsonReader reader(value, {});
    // MeetingSpeaker::me is only a placeholder after a failure: an unknown speaker text records an
    // error, and the segment is then rejected below instead of being credited to the user.
    MeetingTranscriptSegment segment{
        .id = reader.uuid(QStringLiteral("id")),
        .startSeconds = reader.number(QStringLiteral("startSeconds")),
        .endSeconds = reader.number(QStringLiteral("endSeconds")),
        .speaker = reader.enumeration(QStringLiteral("speaker"), MeetingSpeaker::me),
        .text = reader.string(QStringLiteral("text")),
    };
    if (reader.error())
        return zidiUnexpected(*reader.error());
    return segment;
}
