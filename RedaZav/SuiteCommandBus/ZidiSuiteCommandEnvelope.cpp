/*
 * Turns one suite command into compact JSON and back. encode() passes the fields to a
 * ZidiSuiteDocumentWriter, which remembers a value it could not write and then yields no bytes.
 * decode() runs the reverse path through a ZidiSuiteDocumentReader: it fetches the fields first
 * and judges them together at the end, so a bad field never yields a half-filled envelope. Both
 * directions spell out the same key strings, which must change together.
 */
#include "ZidiSuiteCommandEnvelope.h"

#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"

#include <utility>

ZidiSuiteCommandEnvelope::ZidiSuiteCommandEnvelope(QUuid id, QDateTime timestamp, ZidiSuiteApp sourceApp,
                                                   ZidiSuiteApp targetApp, ZidiSuiteCommandKind kind,
                                                   std::optional<qint32> targetPID, std::optional<QString> targetName,
                                                   std::optional<QString> payload)
    : m_id(id), m_timestamp(std::move(timestamp)), m_sourceApp(sourceApp), m_targetApp(targetApp), m_kind(kind),
      m_targetPID(targetPID), m_targetName(std::move(targetName)), m_payload(std::move(payload))
{
}

std::optional<QByteArray> ZidiSuiteCommandEnvelope::encode() const
{
    ZidiSuiteDocumentWriter writer;
    writer.text(QStringLiteral("id"), ZidiJson::uuidString(m_id));
    writer.date(QStringLiteral("timestamp"), m_timestamp);
    writer.text(QStringLiteral("sourceApp"), m_sourceApp.rawValue());
    writer.text(QStringLiteral("targetApp"), m_targetApp.rawValue());
    writer.text(QStringLiteral("kind"), m_kind.rawValue());
    if (m_targetPID)
        writer.integer(QStringLiteral("targetPID"), *m_targetPID);
    writer.optionalText(QStringLiteral("targetName"), m_targetName);
    writer.optionalText(QStringLiteral("payload"), m_payload);
    // Of the setters used above only date() can fail, so an invalid timestamp is the one case that
    // gives no bytes.
    return writer.encoded();
}

std::optional<ZidiSuiteCommandEnvelope> ZidiSuiteCommandEnvelope::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = ZidiSuiteDocumentReader::parseObject(json);
    if (!object)
        return std::nullopt;
    ZidiSuiteDocumentReader reader(*object);
    // Only the canonical 8-4-4-4-12 form; no braces, no surrounding space.
    const QString idText = reader.text(QStringLiteral("id"));
    // 32 hex digits and 4 hyphens make 36 characters; the braced form has 38 and stops here,
    // before uuidFromString sees it.
    const std::optional<QUuid> id =
        idText.size() == 36 ? ZidiJson::uuidFromString(idText) : std::optional<QUuid>();
    const QDateTime timestamp = reader.date(QStringLiteral("timestamp"));
    const auto sourceApp = ZidiSuiteApp::fromRawValue(reader.text(QStringLiteral("sourceApp")));
    const auto targetApp = ZidiSuiteApp::fromRawValue(reader.text(QStringLiteral("targetApp")));
    const auto kind = ZidiSuiteCommandKind::fromRawValue(reader.text(QStringLiteral("kind")));
    std::optional<qint32> targetPID;
    // int32() fails the document when its key is missing, so an absent or null targetPID must be
    // sorted out first.
    if (reader.has(QStringLiteral("targetPID")))
        targetPID = reader.int32(QStringLiteral("targetPID"));
    const std::optional<QString> targetName = reader.optionalText(QStringLiteral("targetName"));
    const std::optional<QString> payload = reader.optionalText(QStringLiteral("payload"));
    // ok() has to be asked after the last getter: an optional field of the wrong type, such as a
    // payload of 5, shows up only there, and a failed int32() has left a 0 in targetPID.
    if (!reader.ok() || !id || !sourceApp || !targetApp || !kind)
        return std::nullopt;
    return ZidiSuiteCommandEnvelope(*id, timestamp, *sourceApp, *targetApp, *kind, targetPID, targetName, payload);
}

// Names and payloads match by canonical equivalence, so two equal envelopes may still encode to
// different bytes.
bool operator==(const ZidiSuiteCommandEnvelope &a, const ZidiSuiteCommandEnvelope &b)
{
    return a.m_id == b.m_id && a.m_timestamp == b.m_timestamp && a.m_sourceApp == b.m_sourceApp
        && a.m_targetApp == b.m_targetApp && a.m_kind == b.m_kind && a.m_targetPID == b.m_targetPID
        && zidiCanonicallyEqual(a.m_targetName, b.m_targetName) && zidiCanonicallyEqual(a.m_payload, b.m_payload);
}
