#pragma once

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

// Where the current catalog came from. Raw values are the case names and are
// stored in "sync-meta.json".
enum class ZidiAICatalogOrigin : unsigned char { remote, localCache, bundled };

template <>
struct ZidiEnumTable::TableOf<ZidiAICatalogOrigin>
{
    struct Row
    {
        ZidiAICatalogOrigin kind;
        const char *rawValue;
    };
    static constexpr Row rows[] = {
        {ZidiAICatalogOrigin::remote, "remote"},
        {ZidiAICatalogOrigin::localCache, "localCache"},
        {ZidiAICatalogOrigin::bundled, "bundled"},
    };
};

namespace ZidiAICatalogOrigins {
inline QString rawValue(ZidiAICatalogOrigin origin) { return QLatin1String(ZidiEnumTable::row(origin).rawValue); }
inline std::optional<ZidiAICatalogOrigin> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue<ZidiAICatalogOrigin>(raw);
}
} // namespace ZidiAICatalogOrigins

// The provenance of the current catalog, stored beside the cached document as
// "sync-meta.json" (pretty, keys sorted, absent values left out). Stamps are
// UTC without fractional seconds: "2026-12-12T19:08:24Z".
struct ZidiAIModelSyncMeta
{
    std::optional<QString> etag;
    std::optional<QString> lastSyncedAt;
    std::optional<QString> lastCheckedAt;
    QString sourceUrl;
    std::optional<QString> catalogVersion;
    ZidiAICatalogOrigin origin = ZidiAICatalogOrigin::bundled;

    static QString stamp(const QDateTime &date);

    // Nothing when "sourceUrl" or "origin" is missing, the origin unknown, or
    // any key holds another JSON type.
    static std::optional<ZidiAIModelSyncMeta> decode(const QByteArray &json);
    QByteArray encode() const;
    friend bool operator==(const ZidiAIModelSyncMeta &, const ZidiAIModelSyncMeta &) = default;
};

Q_DECLARE_METATYPE(ZidiAIModelSyncMeta)
