#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Processes and their problems, from the process manager.
struct ZidiKillLiveStatus
{
    ZidiKillLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiKillLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        qint64 totalProcessCount,
        qint64 unresponsiveCount,
        qint64 problematicCount,
        QStringList unresponsiveAppNames,
        qint64 memoryLeakCount,
        QList<qint32> autoFrozenPIDs,
        std::optional<QString> activeFocusProfileName,
        qint64 reclaimedFocusBytes,
        qint64 listeningPortCount);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    qint64 totalProcessCount{};
    qint64 unresponsiveCount{};
    qint64 problematicCount{};
    QStringList unresponsiveAppNames{};
    qint64 memoryLeakCount{};
    QList<qint32> autoFrozenPIDs{};
    std::optional<QString> activeFocusProfileName{};
    qint64 reclaimedFocusBytes{};
    qint64 listeningPortCount{};

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiKillLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiKillLiveStatus &a, const ZidiKillLiveStatus &b);
};
