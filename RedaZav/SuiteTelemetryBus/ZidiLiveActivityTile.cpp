/*
 * Makes, encodes and decodes the tile an app shows for its current activity. The public
 * constructor corrects its input, filling in a symbol and limiting progress, while decode bypasses
 * it and fills the members directly. Tones travel as texts through one table used in both
 * directions. Encoded tiles go through the shared document writer and reader, which report failure
 * once at the end.
 */
#include "ZidiLiveActivityTile.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveFreshness.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

namespace {

struct ToneRow
{
    ZidiLiveActivityTile::Tone kind;
    const char *rawValue;
};

// These texts are stored in encoded tiles, so changing one makes tiles already written with it
// undecodable. Each tone needs a row, as rawValue looks it up here.
constexpr ToneRow toneTable[] = {
    {ZidiLiveActivityTile::Tone::neutral, "neutral"}, {ZidiLiveActivityTile::Tone::active, "active"},
    {ZidiLiveActivityTile::Tone::success, "success"}, {ZidiLiveActivityTile::Tone::warning, "warning"},
    {ZidiLiveActivityTile::Tone::danger, "danger"},
};

} // namespace

QString ZidiLiveActivityTile::rawValue(Tone tone)
{
    return QLatin1String(ZidiEnumTable::row(toneTable, tone).rawValue);
}

std::optional<ZidiLiveActivityTile::Tone> ZidiLiveActivityTile::toneFromRawValue(QStringView raw)
{
    // A text that matches no row gives no tone, which decode treats as a failure.
    return ZidiEnumTable::fromRawValue(toneTable, raw);
}

// Only an absent symbol is replaced by the app's own; the test is on the optional, not on the
// text.
ZidiLiveActivityTile::ZidiLiveActivityTile(ZidiSuiteApp app, QDateTime timestamp, qint32 senderPID, QString titleEN,
                                           QString titleTR, QString primaryMetric,
                                           std::optional<QString> secondaryMetric, std::optional<double> progress,
                                           std::optional<QString> symbolName, Tone tone, qint64 priority)
    : m_app(app), m_timestamp(std::move(timestamp)), m_senderPID(senderPID), m_titleEN(std::move(titleEN)),
      m_titleTR(std::move(titleTR)), m_primaryMetric(std::move(primaryMetric)),
      m_secondaryMetric(std::move(secondaryMetric)), m_symbolName(symbolName ? *symbolName : app.symbolName()),
      m_tone(tone), m_priority(priority)
{
    // An absent progress stays absent rather than becoming 0, so a tile without a measurable
    // progress can be told from one at its start. A given 1.4 is stored as 1.
    if (progress)
        m_progress = zidiClampUnit(*progress);
}

bool ZidiLiveActivityTile::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    return ZidiLiveFreshness::isFresh(m_timestamp, m_senderPID, now, maxAgeSeconds);
}

std::optional<QByteArray> ZidiLiveActivityTile::encode() const
{
    ZidiSuiteDocumentWriter writer;
    // App and tone are written as raw texts, not as numbers, so reordering an enum does not change
    // the meaning of stored tiles.
    writer.text(QStringLiteral("app"), m_app.rawValue());
    writer.date(QStringLiteral("timestamp"), m_timestamp);
    writer.integer(QStringLiteral("senderPID"), m_senderPID);
    writer.text(QStringLiteral("titleEN"), m_titleEN);
    writer.text(QStringLiteral("titleTR"), m_titleTR);
    writer.text(QStringLiteral("primaryMetric"), m_primaryMetric);
    writer.optionalText(QStringLiteral("secondaryMetric"), m_secondaryMetric);
    writer.optionalNumber(QStringLiteral("progress"), m_progress);
    writer.text(QStringLiteral("symbolName"), m_symbolName);
    writer.text(QStringLiteral("tone"), rawValue(m_tone));
    writer.integer(QStringLiteral("priority"), m_priority);
    return writer.encoded();
}

std::optional<ZidiLiveActivityTile> ZidiLiveActivityTile::decode(const QByteArray &json)
{
    // Bytes that do not parse to a JSON object end here, before a reader is made.
    const std::optional<QJsonObject> object = ZidiSuiteDocumentReader::parseObject(json);
    if (!object)
        return std::nullopt;
    ZidiSuiteDocumentReader reader(*object);
    // Only looked up now; the result is checked together with the reader's state below.
    const auto app = ZidiSuiteApp::fromRawValue(reader.text(QStringLiteral("app")));
    // The private default constructor is used because the public one would clamp progress. The app
    // and tone it sets are placeholders until both lookups are known to have succeeded.
    ZidiLiveActivityTile tile;
    tile.m_timestamp = reader.date(QStringLiteral("timestamp"));
    tile.m_senderPID = reader.int32(QStringLiteral("senderPID"));
    tile.m_titleEN = reader.text(QStringLiteral("titleEN"));
    tile.m_titleTR = reader.text(QStringLiteral("titleTR"));
    tile.m_primaryMetric = reader.text(QStringLiteral("primaryMetric"));
    tile.m_secondaryMetric = reader.optionalText(QStringLiteral("secondaryMetric"));
    tile.m_progress = reader.optionalNumber(QStringLiteral("progress"));
    tile.m_symbolName = reader.text(QStringLiteral("symbolName"));
    const auto tone = toneFromRawValue(reader.text(QStringLiteral("tone")));
    tile.m_priority = reader.integer(QStringLiteral("priority"));
    // The lookups need their own test: a well-formed text naming an unknown app or tone leaves the
    // reader content.
    if (!reader.ok() || !app || !tone)
        return std::nullopt;
    tile.m_app = *app;
    tile.m_tone = *tone;
    return tile;
}

bool operator==(const ZidiLiveActivityTile &a, const ZidiLiveActivityTile &b)
{
    // Two absent progress values are equal, but an absent one differs from 0. App and tone are
    // compared as values, the texts by canonical equivalence.
    return a.m_app == b.m_app && a.m_timestamp == b.m_timestamp && a.m_senderPID == b.m_senderPID
        && zidiCanonicallyEqual(a.m_titleEN, b.m_titleEN) && zidiCanonicallyEqual(a.m_titleTR, b.m_titleTR)
        && zidiCanonicallyEqual(a.m_primaryMetric, b.m_primaryMetric)
        && zidiCanonicallyEqual(a.m_secondaryMetric, b.m_secondaryMetric) && a.m_progress == b.m_progress
        && zidiCanonicallyEqual(a.m_symbolName, b.m_symbolName) && a.m_tone == b.m_tone
        && a.m_priority == b.m_priority;
}
