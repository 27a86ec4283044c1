#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The focus timer's session and the day's figures.
struct ZidiFocusLiveStatus
{
    ZidiFocusLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiFocusLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        bool isRunning,
        bool isBreak,
        QString sessionModeRaw,
        qint64 remainingSeconds,
        qint64 totalSeconds,
        QString currentIntention,
        std::optional<QString> activeTaskID,
        std::optional<QString> activeTaskTitle,
        std::optional<QString> activeProjectName,
        bool isShieldActive,
        qint64 lockedAppsCount,
        qint64 blockedDomainsCount,
        bool isStrictMode,
        bool isAmbientPlaying,
        qint64 focusScorePercent,
        qint64 completedSessionsToday,
        qint64 currentStreakDays,
        double todayProductiveSeconds,
        bool isDockedInsideZidiTask);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    bool isRunning{};
    bool isBreak{};
    QString sessionModeRaw{};
    qint64 remainingSeconds{}; // at least 0
    qint64 totalSeconds{}; // at least 1
    QString currentIntention{};
    std::optional<QString> activeTaskID{};
    std::optional<QString> activeTaskTitle{};
    std::optional<QString> activeProjectName{};
    bool isShieldActive{};
    qint64 lockedAppsCount{}; // at least 0
    qint64 blockedDomainsCount{}; // at least 0
    bool isStrictMode{};
    bool isAmbientPlaying{};
    qint64 focusScorePercent{}; // 0...100
    qint64 completedSessionsToday{}; // at least 0
    qint64 currentStreakDays{}; // at least 0
    double todayProductiveSeconds{}; // at least 0, NaN as 0
    bool isDockedInsideZidiTask{};

    // 1 - remaining / max(total, 1), within 0...1.
    double progress() const;

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Tolerant: only timestamp and senderPID are required; missing keys get defaults, present values the limits.
    static std::optional<ZidiFocusLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiFocusLiveStatus &a, const ZidiFocusLiveStatus &b);
};
