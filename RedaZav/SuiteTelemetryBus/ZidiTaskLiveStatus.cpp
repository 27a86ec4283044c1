/*
 * Carries one snapshot of the task planner between processes as a JSON object. A publisher fills a
 * record and toJson turns it into the object; on the reading side fromJson rebuilds the record,
 * and isFresh then tells whether it may still be used. The constructor and fromJson both raise
 * numbers that are too low, while toJson writes the fields as they stand. A new field has to be
 * added to the constructor, toJson, fromJson and operator== together, with the same key in both
 * directions.
 */
#include "ZidiTaskLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Raises numbers below their limit instead of rejecting them: a count of -3 becomes 0, a daily
// capacity of 10 becomes 30 and a task length of 0 becomes 5. There are no upper limits. The
// fields are public, so a value assigned later, or a default-constructed record with its capacity
// of 0, bypasses these limits until it has gone through fromJson.
ZidiTaskLiveStatus::ZidiTaskLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    qint64 openTodayCount_,
    qint64 completedTodayCount_,
    qint64 overdueCount_,
    qint64 inProgressCount_,
    qint64 plannedMinutesToday_,
    qint64 dailyCapacityMinutes_,
    std::optional<QString> nextBestTaskID_,
    std::optional<QString> nextBestTaskTitle_,
    qint64 nextBestTaskMinutes_,
    std::optional<ZidiScreenRect> miniPanelFrame_,
    std::optional<ZidiScreenRect> studioWindowFrame_,
    bool isFocusDockedInside_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      openTodayCount(std::max<qint64>(openTodayCount_, 0)),
      completedTodayCount(std::max<qint64>(completedTodayCount_, 0)),
      overdueCount(std::max<qint64>(overdueCount_, 0)),
      inProgressCount(std::max<qint64>(inProgressCount_, 0)),
      plannedMinutesToday(std::max<qint64>(plannedMinutesToday_, 0)),
      dailyCapacityMinutes(std::max<qint64>(dailyCapacityMinutes_, 30)),
      nextBestTaskID(std::move(nextBestTaskID_)),
      nextBestTaskTitle(std::move(nextBestTaskTitle_)),
      nextBestTaskMinutes(std::max<qint64>(nextBestTaskMinutes_, 5)),
      miniPanelFrame(std::move(miniPanelFrame_)),
      studioWindowFrame(std::move(studioWindowFrame_)),
      isFocusDockedInside(isFocusDockedInside_)
{
}

bool ZidiTaskLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    // The sending process counts as well as the age, so a record can go stale before maxAgeSeconds
    // has passed.
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiTaskLiveStatus::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.integer(QStringLiteral("openTodayCount"), openTodayCount);
    writer.integer(QStringLiteral("completedTodayCount"), completedTodayCount);
    writer.integer(QStringLiteral("overdueCount"), overdueCount);
    writer.integer(QStringLiteral("inProgressCount"), inProgressCount);
    writer.integer(QStringLiteral("plannedMinutesToday"), plannedMinutesToday);
    writer.integer(QStringLiteral("dailyCapacityMinutes"), dailyCapacityMinutes);
    writer.optionalText(QStringLiteral("nextBestTaskID"), nextBestTaskID);
    writer.optionalText(QStringLiteral("nextBestTaskTitle"), nextBestTaskTitle);
    writer.integer(QStringLiteral("nextBestTaskMinutes"), nextBestTaskMinutes);
    // An absent frame leaves its key out, and fromJson turns the missing key back into an absent
    // frame.
    if (miniPanelFrame) zidiWriteRecord(writer, QStringLiteral("miniPanelFrame"), *miniPanelFrame);
    if (studioWindowFrame) zidiWriteRecord(writer, QStringLiteral("studioWindowFrame"), *studioWindowFrame);
    writer.boolean(QStringLiteral("isFocusDockedInside"), isFocusDockedInside);
    return writer.document();
}

std::optional<ZidiTaskLiveStatus> ZidiTaskLiveStatus::fromJson(const QJsonObject &object)
{
    // The reader remembers a failed read, so the record is filled to the end and judged once by
    // ok().
    ZidiSuiteDocumentReader reader(object);
    ZidiTaskLiveStatus record;
    // These two are read without asking has() first, so a missing key fails the whole record; the
    // numbers below ask first and fall back to a default.
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    record.openTodayCount = reader.has(QStringLiteral("openTodayCount")) ? std::max<qint64>(reader.integer(QStringLiteral("openTodayCount")), 0) : 0;
    record.completedTodayCount = reader.has(QStringLiteral("completedTodayCount")) ? std::max<qint64>(reader.integer(QStringLiteral("completedTodayCount")), 0) : 0;
    record.overdueCount = reader.has(QStringLiteral("overdueCount")) ? std::max<qint64>(reader.integer(QStringLiteral("overdueCount")), 0) : 0;
    record.inProgressCount = reader.has(QStringLiteral("inProgressCount")) ? std::max<qint64>(reader.integer(QStringLiteral("inProgressCount")), 0) : 0;
    record.plannedMinutesToday = reader.has(QStringLiteral("plannedMinutesToday")) ? std::max<qint64>(reader.integer(QStringLiteral("plannedMinutesToday")), 0) : 0;
    // A missing key and a low value are different cases: no key gives 360, while a stored 10 is
    // raised to 30.
    record.dailyCapacityMinutes = reader.has(QStringLiteral("dailyCapacityMinutes")) ? std::max<qint64>(reader.integer(QStringLiteral("dailyCapacityMinutes")), 30) : 360;
    record.nextBestTaskID = reader.optionalText(QStringLiteral("nextBestTaskID"));
    record.nextBestTaskTitle = reader.optionalText(QStringLiteral("nextBestTaskTitle"));
    // Same split as for the capacity: no key gives 25, a stored 0 gives 5.
    record.nextBestTaskMinutes = reader.has(QStringLiteral("nextBestTaskMinutes")) ? std::max<qint64>(reader.integer(QStringLiteral("nextBestTaskMinutes")), 5) : 25;
    record.miniPanelFrame = zidiReadOptionalRecord<ZidiScreenRect>(reader, QStringLiteral("miniPanelFrame"));
    record.studioWindowFrame = zidiReadOptionalRecord<ZidiScreenRect>(reader, QStringLiteral("studioWindowFrame"));
    record.isFocusDockedInside = reader.has(QStringLiteral("isFocusDockedInside")) ? reader.boolean(QStringLiteral("isFocusDockedInside")) : false;
    // This has to stay after the last read, since a failure in any field above must discard the
    // half-filled record.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

bool operator==(const ZidiTaskLiveStatus &a, const ZidiTaskLiveStatus &b)
{
    // Two snapshots of the same day taken at different moments differ, because the timestamp takes
    // part. The task's ID and title match by canonical equivalence, so an accented letter stored
    // as one character equals the same letter stored with a combining mark.
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.openTodayCount == b.openTodayCount
        && a.completedTodayCount == b.completedTodayCount
        && a.overdueCount == b.overdueCount
        && a.inProgressCount == b.inProgressCount
        && a.plannedMinutesToday == b.plannedMinutesToday
        && a.dailyCapacityMinutes == b.dailyCapacityMinutes
        && zidiCanonicallyEqual(a.nextBestTaskID, b.nextBestTaskID)
        && zidiCanonicallyEqual(a.nextBestTaskTitle, b.nextBestTaskTitle)
        && a.nextBestTaskMinutes == b.nextBestTaskMinutes
        && a.miniPanelFrame == b.miniPanelFrame
        && a.studioWindowFrame == b.studioWindowFrame
        && a.isFocusDockedInside == b.isFocusDockedInside;
}
