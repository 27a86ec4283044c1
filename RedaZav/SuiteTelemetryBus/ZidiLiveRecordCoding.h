#pragma once

#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveFreshness.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <initializer_list>
#include <limits>
#include <optional>

// The JSON form of the live-status records, shared by their coders and the
// telemetry bus. A record type R has `std::optional<QJsonObject> toJson()`
// and `static std::optional<R> fromJson(const QJsonObject &)`.

// Compact JSON of a record; nothing when it holds a number JSON cannot carry.
template <typename R>
std::optional<QByteArray> zidiEncodeLiveRecord(const R &record)
{
    const std::optional<QJsonObject> object = record.toJson();
    if (!object)
        return std::nullopt;
    return ZidiJson::encodeCompact(*object);
}

template <typename R>
std::optional<R> zidiDecodeLiveRecord(const QByteArray &json)
{
    const std::optional<QJsonObject> object = ZidiSuiteDocumentReader::parseObject(json);
    if (!object)
        return std::nullopt;
    return R::fromJson(*object);
}

// Nested records and lists of them; a part that fails fails the document.
template <typename R>
void zidiWriteRecord(ZidiSuiteDocumentWriter &writer, const QString &key, const R &record)
{
    const std::optional<QJsonObject> object = record.toJson();
    if (!object)
        writer.fail();
    writer.object(key, object);
}

template <typename R>
void zidiWriteRecordList(ZidiSuiteDocumentWriter &writer, const QString &key, const QList<R> &records)
{
    QJsonArray array;
    for (const R &record : records) {
        const std::optional<QJsonObject> object = record.toJson();
        if (!object)
            writer.fail();
        array.append(object.value_or(QJsonObject()));
    }
    writer.array(key, array);
}

template <typename R>
std::optional<R> zidiReadOptionalRecord(ZidiSuiteDocumentReader &reader, const QString &key)
{
    const std::optional<QJsonObject> object = reader.optionalObject(key);
    if (!object)
        return std::nullopt;
    std::optional<R> record = R::fromJson(*object);
    if (!record)
        reader.fail();
    return record;
}

template <typename R>
QList<R> zidiReadRecordList(ZidiSuiteDocumentReader &reader, const QString &key)
{
    QList<R> records;
    const QJsonArray array = reader.array(key);
    for (const QJsonValue &value : array) {
        std::optional<R> record = value.isObject() ? R::fromJson(value.toObject()) : std::nullopt;
        if (!record) {
            reader.fail();
            return {};
        }
        records << std::move(*record);
    }
    return records;
}

// Within 0...1; NaN as 0.
inline double zidiClampUnit(double value)
{
    return !(value >= 0.0) ? 0.0 : (value > 1.0 ? 1.0 : value);
}

// Within [low, high]; NaN as low.
inline double zidiClamp(double value, double low, double high)
{
    return !(value >= low) ? low : (value > high ? high : value);
}

// Byte counts come from other processes' files: their sums stop at the
// largest (or smallest) value instead of overflowing.
inline qint64 zidiSaturatingSum(std::initializer_list<qint64> values)
{
    qint64 sum = 0;
    for (const qint64 value : values) {
        if (__builtin_add_overflow(sum, value, &sum))
            sum = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}
