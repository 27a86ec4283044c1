#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditsError.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the account server's records key by key. A missing key and a null
// are the same; a value of the wrong type is an error. The first error
// counts (records read their keys in a fixed order), later reads give
// defaults and change nothing.
class ZidiJsonReader
{
public:
    explicit ZidiJsonReader(const QJsonObject &object, QString path = {}) : m_object(object), m_path(std::move(path)) {}

    std::optional<QString> optionalString(const char *key);
    QString requiredString(const char *key);
    std::optional<double> optionalDouble(const char *key);
    double requiredDouble(const char *key);
    // Whole numbers within the signed 64-bit range.
    std::optional<qint64> optionalInt64(const char *key);
    qint64 requiredInt64(const char *key);
    std::optional<bool> optionalBool(const char *key);
    std::optional<QStringList> optionalStringList(const char *key);
    QStringList requiredStringList(const char *key);

    // Decodes a nested record or list with `decode(ZidiJsonReader&)`.
    template <typename T, typename Decode>
    std::optional<T> optionalObject(const char *key, Decode decode);
    template <typename T, typename Decode>
    std::optional<QList<T>> optionalList(const char *key, Decode decode);
    template <typename T, typename Decode>
    QList<T> requiredList(const char *key, Decode decode);

    bool ok() const { return m_error.isEmpty(); }
    // "<path>.<key>: <problem>"
    const QString &error() const { return m_error; }
    void fail(const char *key, const QString &problem);

private:
    // The value, or nothing for missing/null; nothing after an error.
    std::optional<QJsonValue> take(const char *key);
    // take() then `convert`; a value it refuses fails with `problem`.
    template <typename T, typename Convert>
    std::optional<T> optionalValue(const char *key, const char *problem, Convert convert);
    // `value` read by an optional reader; nothing where there was none fails.
    template <typename T>
    T required(const char *key, bool wasOk, std::optional<T> value);
    QString where(const char *key) const;
    template <typename T, typename Decode>
    std::optional<T> decodeNested(const QJsonObject &object, const QString &place, Decode decode);

    QJsonObject m_object;
    QString m_path;
    QString m_error;
};

template <typename T, typename Decode>
std::optional<T> ZidiJsonReader::optionalObject(const char *key, Decode decode)
{
    const std::optional<QJsonValue> value = take(key);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        fail(key, QStringLiteral("not an object"));
        return std::nullopt;
    }
    return decodeNested<T>(value->toObject(), where(key), decode);
}

template <typename T, typename Decode>
std::optional<QList<T>> ZidiJsonReader::optionalList(const char *key, Decode decode)
{
    const std::optional<QJsonValue> value = take(key);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        fail(key, QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<T> list;
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString place = where(key) + u'[' + QString::number(i) + u']';
        if (!array.at(i).isObject()) {
            m_error = place + QStringLiteral(": not an object");
            return std::nullopt;
        }
        std::optional<T> record = decodeNested<T>(array.at(i).toObject(), place, decode);
        if (!record)
            return std::nullopt;
        list.append(std::move(*record));
    }
    return list;
}

template <typename T, typename Decode>
QList<T> ZidiJsonReader::requiredList(const char *key, Decode decode)
{
    const bool wasOk = ok();
    std::optional<QList<T>> list = optionalList<T>(key, decode);
    if (!list && wasOk && ok())
        fail(key, QStringLiteral("missing"));
    return list.value_or(QList<T>());
}

template <typename T, typename Decode>
std::optional<T> ZidiJsonReader::decodeNested(const QJsonObject &object, const QString &place, Decode decode)
{
    ZidiJsonReader nested(object, place);
    T record = decode(nested);
    if (!nested.ok()) {
        m_error = nested.error();
        return std::nullopt;
    }
    return record;
}

// A whole answer decoded as T with `decode(ZidiJsonReader&)`; the first key
// that fails makes it a decoding error naming that key.
template <typename T, typename Decode>
ZidiExpected<T, ZidiCreditsError> zidiDecodeAccountRecord(const QJsonObject &object, Decode decode)
{
    ZidiJsonReader reader(object);
    T record = decode(reader);
    if (!reader.ok())
        return zidiUnexpected(ZidiCreditsError::decoding(reader.error()));
    return record;
}
