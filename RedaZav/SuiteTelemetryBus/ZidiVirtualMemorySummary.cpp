/*
 * Derives totals, percentages and short display texts from the raw memory counts of one summary.
 * The totals build on each other: expansion capacity plus swap gives the allocated total, and
 * adding physical memory gives the effective capacity; the used totals follow the same steps.
 * Nothing is cached, so changing a field shows in the next call. The texts and virtualUsedPercent
 * go through these totals, so a change to one sum reaches them too.
 */
#include "ZidiVirtualMemorySummary.h"

#include "RedaZav/Formatting/ZidiByteFormatter.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

namespace {

// Returns 0 for a zero or negative whole, which also avoids the division. Converting to double
// before multiplying keeps large byte counts from overflowing. A part of 6 with a whole of 4 would
// be 150 and is cut to 100; a negative part gives 0.
double percentOf(qint64 part, qint64 whole)
{
    if (whole < 1)
        return 0.0;
    return std::clamp(double(part) / double(whole) * 100.0, 0.0, 100.0);
}

} // namespace

qint64 ZidiVirtualMemorySummary::totalZidiRAMVirtualCapacityBytes() const
{
    return zidiSaturatingSum({diskPoolVirtualBytes, sparseDiskVirtualBytes, ramDiskTotalBytes});
}

qint64 ZidiVirtualMemorySummary::totalVirtualAllocatedBytes() const
{
    // Taking the larger swap value keeps the allocated swap from falling below what is in use: a
    // total of 0 with 2 GB used counts as 2 GB.
    return zidiSaturatingSum({totalZidiRAMVirtualCapacityBytes(), std::max(swapTotalBytes, swapUsedBytes)});
}

qint64 ZidiVirtualMemorySummary::totalVirtualUsedBytes() const
{
    // RAM disks count here with the same full size as in the allocated total, whereas pools and
    // sparse disks count by the disk space they really occupy.
    return zidiSaturatingSum({swapUsedBytes, diskPoolActualDiskBytes, sparseDiskActualBytes, ramDiskTotalBytes});
}

qint64 ZidiVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const
{
    return zidiSaturatingSum({physicalTotalBytes, totalVirtualAllocatedBytes()});
}

qint64 ZidiVirtualMemorySummary::totalEffectiveUsedBytes() const
{
    return zidiSaturatingSum({physicalUsedBytes, totalVirtualUsedBytes()});
}

double ZidiVirtualMemorySummary::physicalUsedPercent() const
{
    return percentOf(physicalUsedBytes, physicalTotalBytes);
}

double ZidiVirtualMemorySummary::swapUsedPercent() const
{
    // This divides by the raw swap total, not the larger value used in the allocated sum, so 2 GB
    // used with a total of 0 gives 0 percent.
    return percentOf(swapUsedBytes, swapTotalBytes);
}

double ZidiVirtualMemorySummary::virtualUsedPercent() const
{
    return percentOf(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

bool ZidiVirtualMemorySummary::isSwapActive() const
{
    return swapUsedBytes > 0 || swapTotalBytes > 0;
}

bool ZidiVirtualMemorySummary::isZidiRAMVirtualExpansionActive() const
{
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

bool ZidiVirtualMemorySummary::isAnyVirtualMemoryActive() const
{
    // Swap counts here only once it is used; swap that is merely set up makes isSwapActive true
    // but not this.
    return isZidiRAMVirtualExpansionActive() || swapUsedBytes > 0;
}

QString ZidiVirtualMemorySummary::virtualSpaceUsageText() const
{
    const qint64 allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return QStringLiteral("0 B");
    return ZidiByteFormatter::format(totalVirtualUsedBytes()) + QStringLiteral(" / ")
        + ZidiByteFormatter::format(allocated);
}

QString ZidiVirtualMemorySummary::compactBadgeText() const
{
    QStringList parts;
    // The counts decide whether a part appears, not the sizes, so an active pool of 0 bytes is
    // still listed.
    if (activeDiskPoolCount > 0)
        parts << QStringLiteral("Pool ") + ZidiByteFormatter::format(diskPoolVirtualBytes);
    if (mountedSparseDiskCount > 0)
        parts << QStringLiteral("vDisk ") + ZidiByteFormatter::format(sparseDiskVirtualBytes);
    if (mountedRAMDiskCount > 0)
        parts << QStringLiteral("RAMDisk ") + ZidiByteFormatter::format(ramDiskTotalBytes);
    if (swapUsedBytes > 0)
        parts << QStringLiteral("Swap ") + ZidiByteFormatter::format(swapUsedBytes);
    else if (swapTotalBytes > 0 && parts.isEmpty())
        parts << QStringLiteral("Swap 0 B / ") + ZidiByteFormatter::format(swapTotalBytes);
    return parts.join(QStringLiteral(" + "));
}

QString ZidiVirtualMemorySummary::compactVirtualUsedToken() const
{
    const qint64 used = totalVirtualUsedBytes();
    if (used > 0) {
        // Units are decimal: 2,340,000,000 bytes give "2.3G", 150,000,000,000 give "150G" and
        // 500,000,000 give "500M".
        const double gigabytes = double(used) / 1e9;
        if (gigabytes >= 100.0)
            return QString::asprintf("%.0fG", gigabytes);
        if (gigabytes >= 1.0)
            return QString::asprintf("%.1fG", gigabytes);
        return QString::asprintf("%.0fM", double(used) / 1e6);
    }
    const qint64 capacity = totalVirtualAllocatedBytes();
    if (capacity < 1)
        return QStringLiteral("0G");
    // With nothing used, the capacity is always given in G, with one decimal below 10: 500 MB
    // gives "0.5G" and 64 GB gives "64G".
    const double gigabytes = double(capacity) / 1e9;
    return QString::asprintf(gigabytes < 10.0 ? "%.1fG" : "%.0fG", gigabytes);
}

bool operator==(const ZidiVirtualMemorySummary &a, const ZidiVirtualMemorySummary &b)
{
    // frozenPIDs compares in order, so the same processes listed in another order make the
    // summaries unequal.
    return a.physicalTotalBytes == b.physicalTotalBytes && a.physicalUsedBytes == b.physicalUsedBytes
        && a.compressedBytes == b.compressedBytes && a.swapTotalBytes == b.swapTotalBytes
        && a.swapUsedBytes == b.swapUsedBytes && a.swapFileCount == b.swapFileCount
        && a.swapEncrypted == b.swapEncrypted && zidiCanonicallyEqual(a.pressureLevel, b.pressureLevel)
        && a.isZidiRAMRunning == b.isZidiRAMRunning && a.activeDiskPoolCount == b.activeDiskPoolCount
        && a.diskPoolVirtualBytes == b.diskPoolVirtualBytes && a.diskPoolActualDiskBytes == b.diskPoolActualDiskBytes
        && zidiCanonicallyEqual(a.diskPoolNames, b.diskPoolNames)
        && a.mountedSparseDiskCount == b.mountedSparseDiskCount && a.sparseDiskVirtualBytes == b.sparseDiskVirtualBytes
        && a.sparseDiskActualBytes == b.sparseDiskActualBytes && zidiCanonicallyEqual(a.sparseDiskNames, b.sparseDiskNames)
        && a.mountedRAMDiskCount == b.mountedRAMDiskCount && a.ramDiskTotalBytes == b.ramDiskTotalBytes
        && zidiCanonicallyEqual(a.ramDiskNames, b.ramDiskNames) && a.frozenAppCount == b.frozenAppCount
        && a.frozenPIDs == b.frozenPIDs && a.reclaimedFromFrozenBytes == b.reclaimedFromFrozenBytes;
}
