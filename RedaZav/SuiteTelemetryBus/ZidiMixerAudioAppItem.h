#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One channel of the audio mixer: an app that plays audio.
struct ZidiMixerAudioAppItem
{
    ZidiMixerAudioAppItem() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiMixerAudioAppItem(
        QString id,
        QString bundleID,
        QString appName,
        bool isPlayingAudio,
        bool isMuted,
        double volume,
        float rmsLevel);

    QString id{}; // identity within a list
    QString bundleID{};
    QString appName{};
    bool isPlayingAudio{};
    bool isMuted{};
    double volume{}; // 0...2
    float rmsLevel{}; // at least 0


    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiMixerAudioAppItem> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiMixerAudioAppItem &a, const ZidiMixerAudioAppItem &b);
};
