/*
 * Moves one mixer channel between its fields and a JSON object, with the same key strings in both
 * directions. The constructor limits the numbers, while decoding starts from an empty record and
 * assigns the fields directly.
 */
#include "ZidiMixerAudioAppItem.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// A volume of 2.5 is stored as 2 and a NaN one as 0. The level has a lower limit only.
ZidiMixerAudioAppItem::ZidiMixerAudioAppItem(
    QString id_,
    QString bundleID_,
    QString appName_,
    bool isPlayingAudio_,
    bool isMuted_,
    double volume_,
    float rmsLevel_)
    : id(std::move(id_)),
      bundleID(std::move(bundleID_)),
      appName(std::move(appName_)),
      isPlayingAudio(isPlayingAudio_),
      isMuted(isMuted_),
      volume(zidiClamp(volume_, 0.0, 2.0)),
      rmsLevel((rmsLevel_ < 0.0f ? 0.0f : rmsLevel_))
{
}

std::optional<QJsonObject> ZidiMixerAudioAppItem::toJson() const
{
    // The writer remembers a failure, so the writes need no checks between them and document()
    // gives the verdict.
    ZidiSuiteDocumentWriter writer;
    writer.text(QStringLiteral("id"), id);
    writer.text(QStringLiteral("bundleID"), bundleID);
    writer.text(QStringLiteral("appName"), appName);
    writer.boolean(QStringLiteral("isPlayingAudio"), isPlayingAudio);
    writer.boolean(QStringLiteral("isMuted"), isMuted);
    writer.number(QStringLiteral("volume"), volume);
    writer.number(QStringLiteral("rmsLevel"), rmsLevel);
    return writer.document();
}

std::optional<ZidiMixerAudioAppItem> ZidiMixerAudioAppItem::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiMixerAudioAppItem record;
    record.id = reader.text(QStringLiteral("id"));
    record.bundleID = reader.text(QStringLiteral("bundleID"));
    record.appName = reader.text(QStringLiteral("appName"));
    record.isPlayingAudio = reader.boolean(QStringLiteral("isPlayingAudio"));
    record.isMuted = reader.boolean(QStringLiteral("isMuted"));
    record.volume = reader.number(QStringLiteral("volume"));
    record.rmsLevel = reader.float32(QStringLiteral("rmsLevel"));
    // Asked once, after all keys are read, so a partly filled record never leaves this method.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Numbers must match exactly, without a tolerance, so a tiny level change makes two items differ.
bool operator==(const ZidiMixerAudioAppItem &a, const ZidiMixerAudioAppItem &b)
{
    return zidiCanonicallyEqual(a.id, b.id)
        && zidiCanonicallyEqual(a.bundleID, b.bundleID)
        && zidiCanonicallyEqual(a.appName, b.appName)
        && a.isPlayingAudio == b.isPlayingAudio
        && a.isMuted == b.isMuted
        && a.volume == b.volume
        && a.rmsLevel == b.rmsLevel;
}
