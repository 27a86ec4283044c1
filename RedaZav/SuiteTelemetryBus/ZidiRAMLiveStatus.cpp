/*
 * Builds the memory app's live status, converts it to and from JSON, compares it and derives a few
 * totals. Writing feeds the fields one by one into a writer that yields a document or nothing at
 * the end; reading goes the other way through a reader that is asked once, after the last key,
 * whether all went well. The fields are spelled out separately in each place, so a new one has to
 * be added to the constructor, toJson, fromJson and operator== together. An offload report, if
 * present, travels as a nested record under its own key.
 */
#include "ZidiRAMLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Stores the arguments unchanged; nothing is clamped, so a usedPercent of 130 stays 130. Many
// neighbouring parameters share the type qint64, so two swapped arguments still compile and land
// in each other's fields. Members are initialised in the order the header declares them, whatever
// the order of this list.
ZidiRAMLiveStatus::ZidiRAMLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    qint64 physicalTotalBytes_,
    qint64 physicalUsedBytes_,
    qint64 compressedBytes_,
    double usedPercent_,
    qint64 swapTotalBytes_,
    qint64 swapUsedBytes_,
    qint64 swapFileCount_,
    bool swapEncrypted_,
    QString pressureLevel_,
    qint64 healthScore_,
    qint64 activeDiskPoolCount_,
    qint64 diskPoolVirtualBytes_,
    qint64 diskPoolActualDiskBytes_,
    QStringList diskPoolNames_,
    qint64 mountedSparseDiskCount_,
    qint64 sparseDiskVirtualBytes_,
    qint64 sparseDiskActualBytes_,
    QStringList sparseDiskNames_,
    qint64 mountedRAMDiskCount_,
    qint64 ramDiskTotalBytes_,
    QStringList ramDiskNames_,
    qint64 frozenAppCount_,
    QList<qint32> frozenPIDs_,
    qint64 reclaimedFromFrozenBytes_,
    std::optional<ZidiRAMOffloadLiveProgress> offloadProgress_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      physicalTotalBytes(physicalTotalBytes_),
      physicalUsedBytes(physicalUsedBytes_),
      compressedBytes(compressedBytes_),
      usedPercent(usedPercent_),
      swapTotalBytes(swapTotalBytes_),
      swapUsedBytes(swapUsedBytes_),
      swapFileCount(swapFileCount_),
      swapEncrypted(swapEncrypted_),
      pressureLevel(std::move(pressureLevel_)),
      healthScore(healthScore_),
      activeDiskPoolCount(activeDiskPoolCount_),
      diskPoolVirtualBytes(diskPoolVirtualBytes_),
      diskPoolActualDiskBytes(diskPoolActualDiskBytes_),
      diskPoolNames(std::move(diskPoolNames_)),
      mountedSparseDiskCount(mountedSparseDiskCount_),
      sparseDiskVirtualBytes(sparseDiskVirtualBytes_),
      sparseDiskActualBytes(sparseDiskActualBytes_),
      sparseDiskNames(std::move(sparseDiskNames_)),
      mountedRAMDiskCount(mountedRAMDiskCount_),
      ramDiskTotalBytes(ramDiskTotalBytes_),
      ramDiskNames(std::move(ramDiskNames_)),
      frozenAppCount(frozenAppCount_),
      frozenPIDs(std::move(frozenPIDs_)),
      reclaimedFromFrozenBytes(reclaimedFromFrozenBytes_),
      offloadProgress(std::move(offloadProgress_))
{
}

// The publisher's process id goes in along with the time, so the verdict can depend on both. The
// caller supplies now, which lets one moment serve several checks.
bool ZidiRAMLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// No step here checks for failure: the writer takes each field in turn and document() decides at
// the end, so a usedPercent that is NaN or infinite costs the whole object, not just its own key.
std::optional<QJsonObject> ZidiRAMLiveStatus::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.integer(QStringLiteral("physicalTotalBytes"), physicalTotalBytes);
    writer.integer(QStringLiteral("physicalUsedBytes"), physicalUsedBytes);
    writer.integer(QStringLiteral("compressedBytes"), compressedBytes);
    writer.number(QStringLiteral("usedPercent"), usedPercent);
    writer.integer(QStringLiteral("swapTotalBytes"), swapTotalBytes);
    writer.integer(QStringLiteral("swapUsedBytes"), swapUsedBytes);
    writer.integer(QStringLiteral("swapFileCount"), swapFileCount);
    writer.boolean(QStringLiteral("swapEncrypted"), swapEncrypted);
    writer.text(QStringLiteral("pressureLevel"), pressureLevel);
    writer.integer(QStringLiteral("healthScore"), healthScore);
    writer.integer(QStringLiteral("activeDiskPoolCount"), activeDiskPoolCount);
    writer.integer(QStringLiteral("diskPoolVirtualBytes"), diskPoolVirtualBytes);
    writer.integer(QStringLiteral("diskPoolActualDiskBytes"), diskPoolActualDiskBytes);
    writer.textList(QStringLiteral("diskPoolNames"), diskPoolNames);
    writer.integer(QStringLiteral("mountedSparseDiskCount"), mountedSparseDiskCount);
    writer.integer(QStringLiteral("sparseDiskVirtualBytes"), sparseDiskVirtualBytes);
    writer.integer(QStringLiteral("sparseDiskActualBytes"), sparseDiskActualBytes);
    writer.textList(QStringLiteral("sparseDiskNames"), sparseDiskNames);
    writer.integer(QStringLiteral("mountedRAMDiskCount"), mountedRAMDiskCount);
    writer.integer(QStringLiteral("ramDiskTotalBytes"), ramDiskTotalBytes);
    writer.textList(QStringLiteral("ramDiskNames"), ramDiskNames);
    writer.integer(QStringLiteral("frozenAppCount"), frozenAppCount);
    writer.int32List(QStringLiteral("frozenPIDs"), frozenPIDs);
    writer.integer(QStringLiteral("reclaimedFromFrozenBytes"), reclaimedFromFrozenBytes);
    // An absent report leaves the key out instead of writing null; fromJson reads this one key
    // through the optional helper to match.
    if (offloadProgress) zidiWriteRecord(writer, QStringLiteral("offloadProgress"), *offloadProgress);
    return writer.document();
}

// Fills a default-made record key by key without stopping at a bad one: each reader call returns
// some value of the field's type, and ok() tells afterwards whether those values count. The keys
// must match the ones in toJson letter for letter.
std::optional<ZidiRAMLiveStatus> ZidiRAMLiveStatus::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiRAMLiveStatus record;
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    // Read as int32 because the field is 32 bits wide; the other whole numbers are qint64 and go
    // through integer().
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    record.physicalTotalBytes = reader.integer(QStringLiteral("physicalTotalBytes"));
    record.physicalUsedBytes = reader.integer(QStringLiteral("physicalUsedBytes"));
    record.compressedBytes = reader.integer(QStringLiteral("compressedBytes"));
    record.usedPercent = reader.number(QStringLiteral("usedPercent"));
    record.swapTotalBytes = reader.integer(QStringLiteral("swapTotalBytes"));
    record.swapUsedBytes = reader.integer(QStringLiteral("swapUsedBytes"));
    record.swapFileCount = reader.integer(QStringLiteral("swapFileCount"));
    record.swapEncrypted = reader.boolean(QStringLiteral("swapEncrypted"));
    record.pressureLevel = reader.text(QStringLiteral("pressureLevel"));
    record.healthScore = reader.integer(QStringLiteral("healthScore"));
    record.activeDiskPoolCount = reader.integer(QStringLiteral("activeDiskPoolCount"));
    record.diskPoolVirtualBytes = reader.integer(QStringLiteral("diskPoolVirtualBytes"));
    record.diskPoolActualDiskBytes = reader.integer(QStringLiteral("diskPoolActualDiskBytes"));
    record.diskPoolNames = reader.textList(QStringLiteral("diskPoolNames"));
    record.mountedSparseDiskCount = reader.integer(QStringLiteral("mountedSparseDiskCount"));
    record.sparseDiskVirtualBytes = reader.integer(QStringLiteral("sparseDiskVirtualBytes"));
    record.sparseDiskActualBytes = reader.integer(QStringLiteral("sparseDiskActualBytes"));
    record.sparseDiskNames = reader.textList(QStringLiteral("sparseDiskNames"));
    record.mountedRAMDiskCount = reader.integer(QStringLiteral("mountedRAMDiskCount"));
    record.ramDiskTotalBytes = reader.integer(QStringLiteral("ramDiskTotalBytes"));
    record.ramDiskNames = reader.textList(QStringLiteral("ramDiskNames"));
    record.frozenAppCount = reader.integer(QStringLiteral("frozenAppCount"));
    record.frozenPIDs = reader.int32List(QStringLiteral("frozenPIDs"));
    record.reclaimedFromFrozenBytes = reader.integer(QStringLiteral("reclaimedFromFrozenBytes"));
    // Works on the same reader as the calls above, so it has to stay ahead of the ok() check.
    record.offloadProgress = zidiReadOptionalRecord<ZidiRAMOffloadLiveProgress>(reader, QStringLiteral("offloadProgress"));
    // Has to follow the last read. Until this check the record may hold values from failed reads
    // and must not leave the method.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

bool operator==(const ZidiRAMLiveStatus &a, const ZidiRAMLiveStatus &b)
{
    // Stops at the first difference. Timestamps match when they denote the same instant, so 12:00
    // UTC equals 14:00 at UTC+2. The order of frozenPIDs matters: {1, 2} differs from {2, 1}. Two
    // absent offload reports are equal, while an absent and a present one differ.
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.physicalTotalBytes == b.physicalTotalBytes
        && a.physicalUsedBytes == b.physicalUsedBytes
        && a.compressedBytes == b.compressedBytes
        && a.usedPercent == b.usedPercent
        && a.swapTotalBytes == b.swapTotalBytes
        && a.swapUsedBytes == b.swapUsedBytes
        && a.swapFileCount == b.swapFileCount
        && a.swapEncrypted == b.swapEncrypted
        && zidiCanonicallyEqual(a.pressureLevel, b.pressureLevel)
        && a.healthScore == b.healthScore
        && a.activeDiskPoolCount == b.activeDiskPoolCount
        && a.diskPoolVirtualBytes == b.diskPoolVirtualBytes
        && a.diskPoolActualDiskBytes == b.diskPoolActualDiskBytes
        && zidiCanonicallyEqual(a.diskPoolNames, b.diskPoolNames)
        && a.mountedSparseDiskCount == b.mountedSparseDiskCount
        && a.sparseDiskVirtualBytes == b.sparseDiskVirtualBytes
        && a.sparseDiskActualBytes == b.sparseDiskActualBytes
        && zidiCanonicallyEqual(a.sparseDiskNames, b.sparseDiskNames)
        && a.mountedRAMDiskCount == b.mountedRAMDiskCount
        && a.ramDiskTotalBytes == b.ramDiskTotalBytes
        && zidiCanonicallyEqual(a.ramDiskNames, b.ramDiskNames)
        && a.frozenAppCount == b.frozenAppCount
        && a.frozenPIDs == b.frozenPIDs
        && a.reclaimedFromFrozenBytes == b.reclaimedFromFrozenBytes
        && a.offloadProgress == b.offloadProgress;
}

// Looks at counts, not bytes: counts of 0, 0 and 1 give true even if the byte fields are 0, and a
// negative count read from a file does not pass as in use.
bool ZidiRAMLiveStatus::hasVirtualDiskExpansion() const
{
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

// Covers disk pools and sparse disks; ramDiskTotalBytes stays out, so a RAM disk alone makes
// hasVirtualDiskExpansion() true and adds nothing here. Pools of 6000 bytes and sparse disks of
// 2000 give 8000.
qint64 ZidiRAMLiveStatus::totalVirtualPoolCapacityBytes() const
{
    // A plain + on two qint64 values near the upper limit would be undefined behaviour, and
    // fromJson puts no limit on what it reads.
    return zidiSaturatingSum({diskPoolVirtualBytes, sparseDiskVirtualBytes});
}

// Covers the same two kinds of disk as totalVirtualPoolCapacityBytes(), so the two results can be
// compared directly; keep both sums in step.
qint64 ZidiRAMLiveStatus::totalVirtualDiskActualBytes() const
{
    return zidiSaturatingSum({diskPoolActualDiskBytes, sparseDiskActualBytes});
}
