#pragma once

#include "RedaZav/SuiteTelemetryBus/ZidiMixerAudioAppItem.h"
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The audio mixer's master state and its channels.
struct ZidiMixerLiveStatus
{
    ZidiMixerLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiMixerLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        double masterVolume,
        QString outputDeviceName,
        QList<ZidiMixerAudioAppItem> channels);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    double masterVolume{}; // 0...1
    QString outputDeviceName{};
    QList<ZidiMixerAudioAppItem> channels{};

    // Channels playing and not muted; channels muted, playing or not.
    qint64 activePlayingCount() const;
    qint64 mutedCount() const;

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiMixerLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiMixerLiveStatus &a, const ZidiMixerLiveStatus &b);
};
