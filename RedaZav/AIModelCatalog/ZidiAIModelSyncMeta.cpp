/*
 * Turns the sync metadata into JSON bytes and back, and formats its time stamps. Decoding pulls
 * the fields through one reader and asks about failure once at the end; encoding sends the same
 * six keys through a writer. A key renamed on one side only would no longer survive a round trip.
 */
#include "ZidiAIModelSyncMeta.h"

#include "ZidiAICatalogCoding_p.h"

#include <QJsonDocument>

QString ZidiAIModelSyncMeta::stamp(const QDateTime &date)
{
    // The shift to UTC makes the literal Z true: 22:08:24 at UTC+3 becomes 19:08:24Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<ZidiAIModelSyncMeta> ZidiAIModelSyncMeta::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    // Well-formed JSON whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    ZidiAICatalogReader reader(parsed.object());
    ZidiAIModelSyncMeta meta;
    meta.etag = reader.optionalString(QLatin1String("etag"));
    meta.lastSyncedAt = reader.optionalString(QLatin1String("lastSyncedAt"));
    meta.lastCheckedAt = reader.optionalString(QLatin1String("lastCheckedAt"));
    meta.sourceUrl = reader.string(QLatin1String("sourceUrl"));
    meta.catalogVersion = reader.optionalString(QLatin1String("catalogVersion"));
    const std::optional<ZidiAICatalogOrigin> origin =
        ZidiAICatalogOrigins::fromRawValue(reader.string(QLatin1String("origin")));
    // Two separate checks: an origin can be present as a string, so the reader is content, and
    // still match no case.
    if (reader.failed() || !origin)
        return std::nullopt;
    meta.origin = *origin;
    return meta;
}

QByteArray ZidiAIModelSyncMeta::encode() const
{
    return ZidiJson::encodePretty(ZidiAICatalogWriter()
                                      .put(QLatin1String("etag"), etag)
                                      .put(QLatin1String("lastSyncedAt"), lastSyncedAt)
                                      .put(QLatin1String("lastCheckedAt"), lastCheckedAt)
                                      .put(QLatin1String("sourceUrl"), sourceUrl)
                                      .put(QLatin1String("catalogVersion"), catalogVersion)
                                      .put(QLatin1String("origin"), ZidiAICatalogOrigins::rawValue(origin))
                                      .object());
}
