/*
 * Carries one snapshot of process figures between memory and JSON. Values pass through unchanged
 * in both directions: neither the constructor nor fromJson limits a number, so code that uses the
 * counts must not assume they are positive. Reading is all or nothing, with one check after the
 * last field. Freshness follows the rule shared with the other live records.
 */
#include "ZidiKillLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Texts and lists are taken by value and moved into the fields, so a caller passing temporaries
// pays for no deep copy. Numbers are stored as given.
ZidiKillLiveStatus::ZidiKillLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    qint64 totalProcessCount_,
    qint64 unresponsiveCount_,
    qint64 problematicCount_,
    QStringList unresponsiveAppNames_,
    qint64 memoryLeakCount_,
    QList<qint32> autoFrozenPIDs_,
    std::optional<QString> activeFocusProfileName_,
    qint64 reclaimedFocusBytes_,
    qint64 listeningPortCount_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      totalProcessCount(totalProcessCount_),
      unresponsiveCount(unresponsiveCount_),
      problematicCount(problematicCount_),
      unresponsiveAppNames(std::move(unresponsiveAppNames_)),
      memoryLeakCount(memoryLeakCount_),
      autoFrozenPIDs(std::move(autoFrozenPIDs_)),
      activeFocusProfileName(std::move(activeFocusProfileName_)),
      reclaimedFocusBytes(reclaimedFocusBytes_),
      listeningPortCount(listeningPortCount_)
{
}

bool ZidiKillLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    // Uses the publisher's process id as well as the timestamp, so both must be set before a
    // record is tested.
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiKillLiveStatus::toJson() const
{
    // The keys must match those in fromJson letter for letter, as a required key missing there
    // makes the whole record unreadable.
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.integer(QStringLiteral("totalProcessCount"), totalProcessCount);
    writer.integer(QStringLiteral("unresponsiveCount"), unresponsiveCount);
    writer.integer(QStringLiteral("problematicCount"), problematicCount);
    writer.textList(QStringLiteral("unresponsiveAppNames"), unresponsiveAppNames);
    writer.integer(QStringLiteral("memoryLeakCount"), memoryLeakCount);
    writer.int32List(QStringLiteral("autoFrozenPIDs"), autoFrozenPIDs);
    // The only field that may be absent; an empty name is a different state from no name.
    writer.optionalText(QStringLiteral("activeFocusProfileName"), activeFocusProfileName);
    writer.integer(QStringLiteral("reclaimedFocusBytes"), reclaimedFocusBytes);
    writer.integer(QStringLiteral("listeningPortCount"), listeningPortCount);
    return writer.document();
}

std::optional<ZidiKillLiveStatus> ZidiKillLiveStatus::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiKillLiveStatus record;
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    // No has() test and no default here, so a document without this key is refused. Adding another
    // field in this way makes documents written before the change unreadable.
    record.totalProcessCount = reader.integer(QStringLiteral("totalProcessCount"));
    record.unresponsiveCount = reader.integer(QStringLiteral("unresponsiveCount"));
    record.problematicCount = reader.integer(QStringLiteral("problematicCount"));
    record.unresponsiveAppNames = reader.textList(QStringLiteral("unresponsiveAppNames"));
    record.memoryLeakCount = reader.integer(QStringLiteral("memoryLeakCount"));
    record.autoFrozenPIDs = reader.int32List(QStringLiteral("autoFrozenPIDs"));
    record.activeFocusProfileName = reader.optionalText(QStringLiteral("activeFocusProfileName"));
    record.reclaimedFocusBytes = reader.integer(QStringLiteral("reclaimedFocusBytes"));
    record.listeningPortCount = reader.integer(QStringLiteral("listeningPortCount"));
    // Checked before the record is handed out, since a field whose read failed holds no usable
    // value.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

bool operator==(const ZidiKillLiveStatus &a, const ZidiKillLiveStatus &b)
{
    // The lists compare in order: autoFrozenPIDs of 10, 20 differs from 20, 10. Dates compare as
    // instants, whatever their time zone.
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.totalProcessCount == b.totalProcessCount
        && a.unresponsiveCount == b.unresponsiveCount
        && a.problematicCount == b.problematicCount
        && zidiCanonicallyEqual(a.unresponsiveAppNames, b.unresponsiveAppNames)
        && a.memoryLeakCount == b.memoryLeakCount
        && a.autoFrozenPIDs == b.autoFrozenPIDs
        && zidiCanonicallyEqual(a.activeFocusProfileName, b.activeFocusProfileName)
        && a.reclaimedFocusBytes == b.reclaimedFocusBytes
        && a.listeningPortCount == b.listeningPortCount;
}
