#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// The one JSON writer and the shared encodings of dates and identifiers.
namespace ZidiJson {

// Pretty-printed JSON with keys sorted (QJsonObject keeps keys in order), the
// form every file of the suite is written in.
QByteArray encodePretty(const QJsonValue &value);
// One line of compact JSON, for JSON-lines files and request bodies.
QByteArray encodeCompact(const QJsonValue &value);

// ISO 8601 in UTC with three fractional digits: "2026-12-12T19:08:24.123Z".
QString dateString(const QDateTime &date);
// Reads ISO 8601 with or without fractional seconds, with "Z" or an offset.
std::optional<QDateTime> dateFromString(const QString &text);
// The suite's interop documents: UTC, whole seconds (the fraction is cut),
// "Z": "2026-12-12T19:08:24Z".
QString wholeSecondDateString(const QDateTime &date);
// Reads only that form: no fraction, no offset, no surrounding space.
std::optional<QDateTime> dateFromWholeSecondString(const QString &text);

// A number without a fractional part, from `minimum` to `maximum`; nothing
// for any other value.
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 minimum, qint64 maximum);

// Upper-case UUID without braces: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidString(const QUuid &uuid);
std::optional<QUuid> uuidFromString(const QString &text);

} // namespace ZidiJson
