#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One command in transit between two apps of the suite, as the sender
// writes it into the shared commands folder and the target reads it back.
// The JSON form is shared by every app: "id" (upper-case UUID), "timestamp"
// (UTC, whole seconds, "Z"), "sourceApp", "targetApp", "kind", and, only when
// present, "targetPID", "targetName", "payload". An immutable value.
class ZidiSuiteCommandEnvelope
{
public:
    ZidiSuiteCommandEnvelope(QUuid id, QDateTime timestamp, ZidiSuiteApp sourceApp, ZidiSuiteApp targetApp,
                             ZidiSuiteCommandKind kind, std::optional<qint32> targetPID,
                             std::optional<QString> targetName, std::optional<QString> payload);

    QUuid id() const { return m_id; }
    QDateTime timestamp() const { return m_timestamp; }
    ZidiSuiteApp sourceApp() const { return m_sourceApp; }
    ZidiSuiteApp targetApp() const { return m_targetApp; }
    ZidiSuiteCommandKind kind() const { return m_kind; }
    // What these mean is the kind's business; the envelope checks none of them.
    std::optional<qint32> targetPID() const { return m_targetPID; }
    std::optional<QString> targetName() const { return m_targetName; }
    std::optional<QString> payload() const { return m_payload; }

    // Compact JSON; nothing when the timestamp is not a valid time.
    std::optional<QByteArray> encode() const;
    // Strict: a missing or mistyped required key, a date in another form, an
    // unknown app or kind, or a targetPID outside 32 bits gives nothing.
    // Unknown keys are ignored; a null optional reads as absent.
    static std::optional<ZidiSuiteCommandEnvelope> decode(const QByteArray &json);

    friend bool operator==(const ZidiSuiteCommandEnvelope &a, const ZidiSuiteCommandEnvelope &b);

private:
    QUuid m_id;
    QDateTime m_timestamp;
    ZidiSuiteApp m_sourceApp;
    ZidiSuiteApp m_targetApp;
    ZidiSuiteCommandKind m_kind;
    std::optional<qint32> m_targetPID;
    std::optional<QString> m_targetName;
    std::optional<QString> m_payload;
};
