/*
 * Derives a meeting's length and plain transcript from its segments and converts the whole meeting
 * to and from JSON. Decoding runs in two stages: one reader takes the meeting's own fields, then
 * each segment decodes itself from the array. A failure in either stage rejects the whole meeting,
 * so no partly read session is returned.
 */
#include "MeetingSession.h"

#include "ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>

#include <algorithm>

double MeetingSession::durationSeconds() const
{
    // The end can lie before the start, for instance after the system clock was set back. 90500 ms
    // gives 90.5 seconds, while an end two seconds before the start gives 0.
    if (endedAt)
        return std::max(0.0, double(startedAt.msecsTo(*endedAt)) / 1000.0);
    double latest = 0;
    // Takes the maximum instead of the last segment's end, since an earlier segment may reach
    // further: ends of 4.0, 9.5 and 7.0 give 9.5.
    for (const MeetingTranscriptSegment &segment : segments)
        latest = std::max(latest, segment.endSeconds);
    return latest;
}

QString MeetingSession::fullTranscriptText() const
{
    QStringList lines;
    for (const MeetingTranscriptSegment &segment : segments) {
        const QString line = segment.text.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u'\n');
}

QJsonObject MeetingSession::toJson() const
{
    QJsonArray segmentArray;
    for (const MeetingTranscriptSegment &segment : segments)
        segmentArray.append(segment.toJson());
    QJsonObject object{
        {QStringLiteral("id"), ZidiJson::uuidString(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("startedAt"), ZidiJson::dateString(startedAt)},
        {QStringLiteral("segments"), segmentArray},
        {QStringLiteral("summaryMarkdown"), summaryMarkdown},
        {QStringLiteral("actionItems"), QJsonArray::fromStringList(actionItems)},
    };
    // Absent optionals are left out instead of being written as null; fromJson reads a missing key
    // as absent.
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), ZidiJson::dateString(*endedAt));
    if (audioFilePath)
        object.insert(QStringLiteral("audioFilePath"), *audioFilePath);
    if (transcribedUntilSeconds)
        object.insert(QStringLiteral("transcribedUntilSeconds"), *transcribedUntilSeconds);
    return object;
}

ZidiExpected<MeetingSession, ModelDecodeError> MeetingSession::fromJson(const QJsonValue &value)
{
    ModelJsonReader reader(value, {});
    MeetingSession session{
        .id = reader.uuid(QStringLiteral("id")),
        .title = reader.string(QStringLiteral("title")),
        .startedAt = reader.date(QStringLiteral("startedAt")),
        .endedAt = reader.optionalDate(QStringLiteral("endedAt")),
        .segments = {},
        .summaryMarkdown = reader.string(QStringLiteral("summaryMarkdown")),
        .actionItems = reader.stringList(QStringLiteral("actionItems")),
        .audioFilePath = reader.optionalString(QStringLiteral("audioFilePath")),
        .transcribedUntilSeconds = reader.optionalNumber(QStringLiteral("transcribedUntilSeconds")),
    };
    // Read before the error check so that a missing or mistyped "segments" is reported with the
    // other fields.
    const QJsonArray segments = reader.array(QStringLiteral("segments"));
    if (reader.error())
        return zidiUnexpected(*reader.error());
    // A segment's error gains its position: a bad "speaker" in the third one is reported at
    // "segments[2].speaker".
    auto decodedSegments = decodeModelList<MeetingTranscriptSegment>(segments, QStringLiteral("segments"));
    if (!decodedSegments)
        return zidiUnexpected(decodedSegments.error());
    session.segments = std::move(decodedSegments).value();
    return session;
}
