#pragma once

#include "RedaZav/Logging/ZidiLogLevel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One line of an application's log file, as written: every field is text
// except the level, and the message is already redacted.
struct ZidiLogEntry
{
    QString id;        // upper-case UUID with hyphens
    QString timestamp; // "2026-12-12T19:08:24.123Z"
    ZidiLogLevel level = ZidiLogLevel::Info;
    QString category;
    QString message;
    QString version;
    QString build;

    // Keys equal to the field names.
    QJsonObject toJson() const;
    // All seven keys are required, as text, and the level must be one of the
    // four raw values; anything else gives no entry.
    static std::optional<ZidiLogEntry> fromJson(const QJsonObject &object);
    // One JSON-lines record: compact, keys sorted, "/" written as "\/",
    // without the line feed.
    QByteArray toJsonLine() const;
    static std::optional<ZidiLogEntry> fromJsonLine(QByteArrayView line);

    friend bool operator==(const ZidiLogEntry &, const ZidiLogEntry &) = default;
};
