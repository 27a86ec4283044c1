/*
 * Holds one snapshot of the mixer and converts it to and from JSON, leaving each channel's own
 * conversion to the item type. A failure in a channel reaches the enclosing document through the
 * shared writer or reader. The counts are worked out from the channel list on each call, so they
 * cannot drift from it.
 */
#include "ZidiMixerLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Only the master volume is limited here; the channels are taken as they come.
ZidiMixerLiveStatus::ZidiMixerLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    double masterVolume_,
    QString outputDeviceName_,
    QList<ZidiMixerAudioAppItem> channels_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      masterVolume(zidiClampUnit(masterVolume_)),
      outputDeviceName(std::move(outputDeviceName_)),
      channels(std::move(channels_))
{
}

bool ZidiMixerLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiMixerLiveStatus::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.number(QStringLiteral("masterVolume"), masterVolume);
    writer.text(QStringLiteral("outputDeviceName"), outputDeviceName);
    // A channel that cannot be encoded marks the writer as failed instead of being dropped from
    // the list.
    zidiWriteRecordList(writer, QStringLiteral("channels"), channels);
    return writer.document();
}

std::optional<ZidiMixerLiveStatus> ZidiMixerLiveStatus::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiMixerLiveStatus record;
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    record.masterVolume = reader.number(QStringLiteral("masterVolume"));
    record.outputDeviceName = reader.text(QStringLiteral("outputDeviceName"));
    // One bad channel empties the whole list and fails the reader, so the check below rejects the
    // status.
    record.channels = zidiReadRecordList<ZidiMixerAudioAppItem>(reader, QStringLiteral("channels"));
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Channels compare in list order, so the same channels in another order are unequal. Timestamps
// compare as moments, whatever their time zones.
bool operator==(const ZidiMixerLiveStatus &a, const ZidiMixerLiveStatus &b)
{
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.masterVolume == b.masterVolume
        && zidiCanonicallyEqual(a.outputDeviceName, b.outputDeviceName)
        && a.channels == b.channels;
}

// With one channel playing, one playing but muted and one silent, this gives 1, and mutedCount()
// also gives 1.
qint64 ZidiMixerLiveStatus::activePlayingCount() const
{
    return std::count_if(channels.cbegin(), channels.cend(),
                         [](const ZidiMixerAudioAppItem &item) { return item.isPlayingAudio && !item.isMuted; });
}

qint64 ZidiMixerLiveStatus::mutedCount() const
{
    return std::count_if(channels.cbegin(), channels.cend(), [](const ZidiMixerAudioAppItem &item) { return item.isMuted; });
}
