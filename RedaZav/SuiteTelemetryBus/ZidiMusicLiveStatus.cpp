/*
 * Holds one snapshot of the player and converts it to and from JSON under matching keys. The
 * constructor limits its numbers, but decoding assigns them as read, so progress() guards against
 * odd durations and positions itself instead of relying on those limits.
 */
#include "ZidiMusicLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Negative times become 0 and the volume is held within 0...1, with NaN as 0. The elapsed time is
// not tied to the duration and may exceed it.
ZidiMusicLiveStatus::ZidiMusicLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    QString title_,
    QString artist_,
    QString album_,
    QString qualityBadge_,
    bool isPlaying_,
    double elapsedSeconds_,
    double durationSeconds_,
    double volume_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      title(std::move(title_)),
      artist(std::move(artist_)),
      album(std::move(album_)),
      qualityBadge(std::move(qualityBadge_)),
      isPlaying(isPlaying_),
      elapsedSeconds((elapsedSeconds_ < 0.0 ? 0.0 : elapsedSeconds_)),
      durationSeconds((durationSeconds_ < 0.0 ? 0.0 : durationSeconds_)),
      volume(zidiClampUnit(volume_))
{
}

// The limit is the caller's choice; the record supplies only its own time and writer.
bool ZidiMusicLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiMusicLiveStatus::toJson() const
{
    // Failures gather in the writer, so one number that cannot be written costs the whole object,
    // not just its key.
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.text(QStringLiteral("title"), title);
    writer.text(QStringLiteral("artist"), artist);
    writer.text(QStringLiteral("album"), album);
    writer.text(QStringLiteral("qualityBadge"), qualityBadge);
    writer.boolean(QStringLiteral("isPlaying"), isPlaying);
    writer.number(QStringLiteral("elapsedSeconds"), elapsedSeconds);
    writer.number(QStringLiteral("durationSeconds"), durationSeconds);
    writer.number(QStringLiteral("volume"), volume);
    return writer.document();
}

std::optional<ZidiMusicLiveStatus> ZidiMusicLiveStatus::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiMusicLiveStatus record;
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    record.title = reader.text(QStringLiteral("title"));
    record.artist = reader.text(QStringLiteral("artist"));
    record.album = reader.text(QStringLiteral("album"));
    record.qualityBadge = reader.text(QStringLiteral("qualityBadge"));
    record.isPlaying = reader.boolean(QStringLiteral("isPlaying"));
    record.elapsedSeconds = reader.number(QStringLiteral("elapsedSeconds"));
    record.durationSeconds = reader.number(QStringLiteral("durationSeconds"));
    record.volume = reader.number(QStringLiteral("volume"));
    // A single bad key rejects the record; the fields already read are discarded with it.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Position and time take part, so two snapshots of the same track taken at different moments are
// unequal. This cannot serve as a test for a change of track.
bool operator==(const ZidiMusicLiveStatus &a, const ZidiMusicLiveStatus &b)
{
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && zidiCanonicallyEqual(a.title, b.title)
        && zidiCanonicallyEqual(a.artist, b.artist)
        && zidiCanonicallyEqual(a.album, b.album)
        && zidiCanonicallyEqual(a.qualityBadge, b.qualityBadge)
        && a.isPlaying == b.isPlaying
        && a.elapsedSeconds == b.elapsedSeconds
        && a.durationSeconds == b.durationSeconds
        && a.volume == b.volume;
}

double ZidiMusicLiveStatus::progress() const
{
    // Written as a negation so that a NaN duration is caught along with 0 and negative ones,
    // before the division.
    if (!(durationSeconds > 0.0))
        return 0.0;
    // 90 of 180 seconds gives 0.5, and 200 of 180 gives 1 instead of 1.11. A negative or NaN
    // position gives 0.
    return zidiClampUnit(elapsedSeconds / durationSeconds);
}
