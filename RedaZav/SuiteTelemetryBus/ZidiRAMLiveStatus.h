#pragma once

#include "RedaZav/SuiteTelemetryBus/ZidiRAMOffloadLiveProgress.h"
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The memory app's view of memory, swap and its virtual-memory expansion.
struct ZidiRAMLiveStatus
{
    ZidiRAMLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiRAMLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        qint64 physicalTotalBytes,
        qint64 physicalUsedBytes,
        qint64 compressedBytes,
        double usedPercent,
        qint64 swapTotalBytes,
        qint64 swapUsedBytes,
        qint64 swapFileCount,
        bool swapEncrypted,
        QString pressureLevel,
        qint64 healthScore,
        qint64 activeDiskPoolCount,
        qint64 diskPoolVirtualBytes,
        qint64 diskPoolActualDiskBytes,
        QStringList diskPoolNames,
        qint64 mountedSparseDiskCount,
        qint64 sparseDiskVirtualBytes,
        qint64 sparseDiskActualBytes,
        QStringList sparseDiskNames,
        qint64 mountedRAMDiskCount,
        qint64 ramDiskTotalBytes,
        QStringList ramDiskNames,
        qint64 frozenAppCount,
        QList<qint32> frozenPIDs,
        qint64 reclaimedFromFrozenBytes,
        std::optional<ZidiRAMOffloadLiveProgress> offloadProgress);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    qint64 physicalTotalBytes{};
    qint64 physicalUsedBytes{};
    qint64 compressedBytes{};
    double usedPercent{};
    qint64 swapTotalBytes{};
    qint64 swapUsedBytes{};
    qint64 swapFileCount{};
    bool swapEncrypted{};
    QString pressureLevel{}; // "normal", "warning", "critical"
    qint64 healthScore{};
    qint64 activeDiskPoolCount{};
    qint64 diskPoolVirtualBytes{};
    qint64 diskPoolActualDiskBytes{};
    QStringList diskPoolNames{};
    qint64 mountedSparseDiskCount{};
    qint64 sparseDiskVirtualBytes{};
    qint64 sparseDiskActualBytes{};
    QStringList sparseDiskNames{};
    qint64 mountedRAMDiskCount{};
    qint64 ramDiskTotalBytes{};
    QStringList ramDiskNames{};
    qint64 frozenAppCount{};
    QList<qint32> frozenPIDs{};
    qint64 reclaimedFromFrozenBytes{};
    std::optional<ZidiRAMOffloadLiveProgress> offloadProgress{};

    // A disk pool, a sparse disk or a RAM disk is in use.
    bool hasVirtualDiskExpansion() const;
    // Sums saturate instead of overflowing on values from another process.
    qint64 totalVirtualPoolCapacityBytes() const;
    qint64 totalVirtualDiskActualBytes() const;

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiRAMLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiRAMLiveStatus &a, const ZidiRAMLiveStatus &b);
};
