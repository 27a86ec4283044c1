#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the music player plays.
struct ZidiMusicLiveStatus
{
    ZidiMusicLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiMusicLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        QString title,
        QString artist,
        QString album,
        QString qualityBadge,
        bool isPlaying,
        double elapsedSeconds,
        double durationSeconds,
        double volume);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    QString title{};
    QString artist{};
    QString album{};
    QString qualityBadge{};
    bool isPlaying{};
    double elapsedSeconds{}; // at least 0
    double durationSeconds{}; // at least 0
    double volume{}; // 0...1

    // elapsed / duration within 0...1; 0 without a duration.
    double progress() const;

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiMusicLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiMusicLiveStatus &a, const ZidiMusicLiveStatus &b);
};
