#pragma once

#include "RedaZav/SuiteTelemetryBus/ZidiScreenRect.h"
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The task planner's day and the frames of its mini panel and studio window.
struct ZidiTaskLiveStatus
{
    ZidiTaskLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiTaskLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        qint64 openTodayCount,
        qint64 completedTodayCount,
        qint64 overdueCount,
        qint64 inProgressCount,
        qint64 plannedMinutesToday,
        qint64 dailyCapacityMinutes,
        std::optional<QString> nextBestTaskID,
        std::optional<QString> nextBestTaskTitle,
        qint64 nextBestTaskMinutes,
        std::optional<ZidiScreenRect> miniPanelFrame,
        std::optional<ZidiScreenRect> studioWindowFrame,
        bool isFocusDockedInside);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    qint64 openTodayCount{}; // at least 0
    qint64 completedTodayCount{}; // at least 0
    qint64 overdueCount{}; // at least 0
    qint64 inProgressCount{}; // at least 0
    qint64 plannedMinutesToday{}; // at least 0
    qint64 dailyCapacityMinutes{}; // at least 30
    std::optional<QString> nextBestTaskID{};
    std::optional<QString> nextBestTaskTitle{};
    qint64 nextBestTaskMinutes{}; // at least 5
    std::optional<ZidiScreenRect> miniPanelFrame{};
    std::optional<ZidiScreenRect> studioWindowFrame{};
    bool isFocusDockedInside{};

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Tolerant: only timestamp and senderPID are required; missing keys get defaults, present values the limits.
    static std::optional<ZidiTaskLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiTaskLiveStatus &a, const ZidiTaskLiveStatus &b);
};
