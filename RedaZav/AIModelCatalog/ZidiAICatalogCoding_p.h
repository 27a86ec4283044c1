/*
 * Helpers with which catalog records turn themselves into JSON and back and compute their hashes.
 * A record's fromJson makes a reader from the JSON value, reads its fields in a row without
 * checking each one, and asks failed() once at the end; nested records are decoded by their own
 * fromJson, so a failure deep inside makes the outer record fail too. For the way back, toJson
 * chains put() calls on a writer and takes object(). The hash helper is fed a record's fields one
 * after another with <<.
 */
#pragma once

#include "RedaZav/Foundation/ZidiJson.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// Reads the fields of one catalog record from a JSON object, all or nothing:
// a required key that is missing or null, or any key holding another JSON
// type, marks the record failed, and every later read is skipped. Optional
// fields read an absent key and JSON null alike as no value.
class ZidiAICatalogReader
{
public:
    // A value that is not an object fails from the start; toObject() then gives an empty object
    // that is never read.
    explicit ZidiAICatalogReader(const QJsonValue &value) : m_object(value.toObject()), m_failed(!value.isObject()) {}

    // Must be asked after the last read: a failed read returns a plain default such as 0 or an
    // empty string, which looks like real data.
    bool failed() const { return m_failed; }

    QString string(QLatin1String key) { return required(key, asString).value_or(QString()); }
    std::optional<QString> optionalString(QLatin1String key) { return optional(key, asString); }
    qint64 integer(QLatin1String key) { return required(key, asInteger).value_or(0); }
    std::optional<qint64> optionalInteger(QLatin1String key) { return optional(key, asInteger); }
    double number(QLatin1String key) { return required(key, asNumber).value_or(0.0); }
    std::optional<double> optionalNumber(QLatin1String key) { return optional(key, asNumber); }
    bool flag(QLatin1String key) { return required(key, asFlag).value_or(false); }
    std::optional<bool> optionalFlag(QLatin1String key) { return optional(key, asFlag); }
    QStringList strings(QLatin1String key) { return required(key, asStrings).value_or(QStringList()); }
    std::optional<QStringList> optionalStrings(QLatin1String key) { return optional(key, asStrings); }

    // A nested record, decoded by its own `fromJson`.
    template <typename Record>
    Record record(QLatin1String key)
    {
        // Record needs a default constructor, for the failed case, and a static fromJson that
        // returns an optional Record.
        return required(key, &Record::fromJson).value_or(Record{});
    }
    template <typename Record>
    std::optional<Record> optionalRecord(QLatin1String key)
    {
        return optional(key, &Record::fromJson);
    }
    // An array whose every element is a valid record.
    template <typename Record>
    QList<Record> records(QLatin1String key)
    {
        // The return type is spelled out because the branches return different types, and
        // required() takes its own return type from it.
        return required(key, [](const QJsonValue &value) -> std::optional<QList<Record>> {
                   if (!value.isArray())
                       return std::nullopt;
                   const QJsonArray array = value.toArray();
                   QList<Record> list;
                   list.reserve(array.size());
                   for (const QJsonValue &element : array) {
                       std::optional<Record> item = Record::fromJson(element);
                       // One bad element voids the list: with three elements and an invalid second
                       // one, the third is not decoded, the result is an empty list and the reader
                       // has failed. An empty array is valid.
                       if (!item)
                           return std::nullopt;
                       list.append(std::move(*item));
                   }
                   return list;
               })
            .value_or(QList<Record>());
    }

private:
    static std::optional<QString> asString(const QJsonValue &value)
    {
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    }
    static std::optional<qint64> asInteger(const QJsonValue &value)
    {
        // Passes the full qint64 range, so the reader sets no narrower limit of its own.
        return ZidiJson::wholeNumber(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    }
    static std::optional<double> asNumber(const QJsonValue &value)
    {
        // JSON has one number type, so a whole number such as 5 is accepted and read as 5.0.
        return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
    }
    static std::optional<bool> asFlag(const QJsonValue &value)
    {
        return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
    }
    static std::optional<QStringList> asStrings(const QJsonValue &value)
    {
        if (!value.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue &element : value.toArray()) {
            // A null inside the array is not a string either and fails the whole list.
            if (!element.isString())
                return std::nullopt;
            list.append(element.toString());
        }
        return list;
    }

    // No value can mean two things here: the key is absent or null, which is fine, or the
    // conversion failed, which sets m_failed. Only failed() tells them apart.
    template <typename Convert>
    auto optional(QLatin1String key, Convert convert) -> decltype(convert(QJsonValue()))
    {
        if (m_failed)
            return std::nullopt;
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        auto converted = convert(value);
        m_failed = !converted;
        return converted;
    }
    // Adds only the presence check; conversion and the type failure are left to optional(), which
    // cannot find the key absent any more.
    template <typename Convert>
    auto required(QLatin1String key, Convert convert) -> decltype(convert(QJsonValue()))
    {
        if (m_failed)
            return std::nullopt;
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) {
            m_failed = true;
            return std::nullopt;
        }
        return optional(key, convert);
    }

    QJsonObject m_object;
    // Goes from false to true and not back: optional() and required() return before assigning it
    // once it is set.
    bool m_failed = false;
};

// Writes the fields of one record; an optional field without value is left out.
class ZidiAICatalogWriter
{
public:
    template <typename T>
    ZidiAICatalogWriter &put(QLatin1String key, const T &value)
    {
        // Putting the same key again replaces the earlier value.
        m_object.insert(key, toJson(value));
        return *this;
    }
    // Chosen over the general put() for optionals because it is the more specialized template. A
    // key left out reads back as no value through the reader's optional calls.
    template <typename T>
    ZidiAICatalogWriter &put(QLatin1String key, const std::optional<T> &value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    // An empty list is still written as an empty array, because the reader's records() fails when
    // the key is missing.
    template <typename Record>
    ZidiAICatalogWriter &putRecords(QLatin1String key, const QList<Record> &records)
    {
        QJsonArray array;
        for (const Record &record : records)
            array.append(record.toJson());
        m_object.insert(key, array);
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    static QJsonValue toJson(const QString &value) { return value; }
    static QJsonValue toJson(qint64 value) { return value; }
    static QJsonValue toJson(double value) { return value; }
    static QJsonValue toJson(bool value) { return value; }
    static QJsonValue toJson(const QStringList &value) { return QJsonArray::fromStringList(value); }
    // Takes every type that does not exactly match an overload above, so such a type must have its
    // own toJson(). A plain int lands here as well and does not compile; it has to be converted to
    // qint64 first.
    template <typename Record>
    static QJsonValue toJson(const Record &record)
    {
        return record.toJson();
    }

    QJsonObject m_object;
};

// Combines fields into a record's hash; two optionals without value hash
// alike, and one with a value differs from one without.
class ZidiAICatalogHash
{
public:
    explicit ZidiAICatalogHash(size_t seed) : m_seed(seed) {}

    template <typename T>
    ZidiAICatalogHash &operator<<(const T &value)
    {
        // The hash so far is the seed for the next field, so the order of fields matters and must
        // be the same for each record of a type. Equal records must hash alike, so feed only
        // fields that their comparison uses.
        m_seed = qHashMulti(m_seed, value);
        return *this;
    }
    template <typename T>
    ZidiAICatalogHash &operator<<(const std::optional<T> &value)
    {
        // The leading bool marks presence: an optional 0 hashes as true and 0, an empty one as
        // false alone.
        m_seed = value ? qHashMulti(m_seed, true, *value) : qHashMulti(m_seed, false);
        return *this;
    }
    size_t value() const { return m_seed; }

private:
    size_t m_seed;
};
