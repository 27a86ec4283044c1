#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The machine's memory and its virtual expansion, for display: built by the
// telemetry bus from the memory app's fresh status or from its own
// measurement; never written to a file. Sums saturate, so byte counts read
// from another process's file cannot overflow. A plain value.
struct ZidiVirtualMemorySummary
{
    qint64 physicalTotalBytes = 0;
    qint64 physicalUsedBytes = 0;
    qint64 compressedBytes = 0;
    qint64 swapTotalBytes = 0;
    qint64 swapUsedBytes = 0;
    qint64 swapFileCount = 0;
    bool swapEncrypted = false;
    QString pressureLevel;
    // Built from a fresh status of the memory app.
    bool isZidiRAMRunning = false;
    qint64 activeDiskPoolCount = 0;
    qint64 diskPoolVirtualBytes = 0;
    qint64 diskPoolActualDiskBytes = 0;
    QStringList diskPoolNames;
    qint64 mountedSparseDiskCount = 0;
    qint64 sparseDiskVirtualBytes = 0;
    qint64 sparseDiskActualBytes = 0;
    QStringList sparseDiskNames;
    qint64 mountedRAMDiskCount = 0;
    qint64 ramDiskTotalBytes = 0;
    QStringList ramDiskNames;
    qint64 frozenAppCount = 0;
    QList<qint32> frozenPIDs;
    qint64 reclaimedFromFrozenBytes = 0;

    qint64 totalZidiRAMVirtualCapacityBytes() const;
    // Pools, sparse disks, RAM disks and the larger of swap total and used.
    qint64 totalVirtualAllocatedBytes() const;
    // Swap used, pools' and sparse disks' disk use, RAM disks wholly.
    qint64 totalVirtualUsedBytes() const;
    qint64 totalEffectiveMemoryCapacityBytes() const;
    qint64 totalEffectiveUsedBytes() const;
    // Percentages within 0...100; 0 without a total.
    double physicalUsedPercent() const;
    double swapUsedPercent() const;
    double virtualUsedPercent() const;
    bool isSwapActive() const;
    bool isZidiRAMVirtualExpansionActive() const;
    bool isAnyVirtualMemoryActive() const;

    // "1.2 GB / 4.0 GB"; "0 B" with nothing allocated.
    QString virtualSpaceUsageText() const;
    // The memory pill: "Pool 2.0 GB + Swap 1.0 GB"; empty with nothing to show.
    QString compactBadgeText() const;
    // "500M", "2.3G", "150G"; the allocated capacity when nothing is used.
    QString compactVirtualUsedToken() const;

    friend bool operator==(const ZidiVirtualMemorySummary &a, const ZidiVirtualMemorySummary &b);
};
