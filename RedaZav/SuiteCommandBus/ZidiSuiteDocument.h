#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>

// The shared rules of the suite's interop documents (command envelopes,
// live-status files, live tiles): one compact JSON object, keys equal to the
// field names, optional fields left out (never null), dates in UTC with whole
// seconds, integers without a fraction, no NaN or infinity. Plain values;
// safe from any thread.

// Reads one document strictly: each typed getter records a failure when its
// key is missing, null or of another type, and ok() turns false for good.
// Optional getters accept a missing key and null as absent.
class ZidiSuiteDocumentReader
{
public:
    explicit ZidiSuiteDocumentReader(QJsonObject object) : m_object(std::move(object)) {}

    // The top-level object of `bytes`; nothing for invalid JSON (also bytes
    // that are not UTF-8) or another top-level value.
    static std::optional<QJsonObject> parseObject(const QByteArray &bytes);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    // The key is there and not null (tolerant readers fill in the rest).
    bool has(const QString &key) const;

    QString text(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    bool boolean(const QString &key);
    qint64 integer(const QString &key, qint64 minimum = std::numeric_limits<qint64>::min(),
                   qint64 maximum = std::numeric_limits<qint64>::max());
    std::optional<qint64> optionalInteger(const QString &key);
    qint32 int32(const QString &key);
    double number(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    // A number that a 32-bit float holds.
    float float32(const QString &key);
    QDateTime date(const QString &key);
    QStringList textList(const QString &key);
    QList<qint32> int32List(const QString &key);
    QJsonArray array(const QString &key);
    std::optional<QJsonObject> optionalObject(const QString &key);

private:
    // The value under `key`, or a failure when it is missing or null.
    std::optional<QJsonValue> required(const QString &key);

    QJsonObject m_object;
    bool m_ok = true;
};

// Writes one document: the setters fill the object in field order; a
// non-finite number makes the document fail, as the readers would refuse it.
class ZidiSuiteDocumentWriter
{
public:
    void text(const QString &key, const QString &value) { m_object.insert(key, value); }
    void optionalText(const QString &key, const std::optional<QString> &value);
    void boolean(const QString &key, bool value) { m_object.insert(key, value); }
    void integer(const QString &key, qint64 value) { m_object.insert(key, value); }
    void optionalInteger(const QString &key, const std::optional<qint64> &value);
    void number(const QString &key, double value);
    void optionalNumber(const QString &key, const std::optional<double> &value);
    void date(const QString &key, const QDateTime &value);
    void textList(const QString &key, const QStringList &value);
    void int32List(const QString &key, const QList<qint32> &value);
    void array(const QString &key, const QJsonArray &value) { m_object.insert(key, value); }
    void object(const QString &key, const std::optional<QJsonObject> &value);

    void fail() { m_ok = false; }
    bool ok() const { return m_ok; }
    // The object, or nothing when a value could not be written.
    std::optional<QJsonObject> document() const;
    // Compact JSON bytes, or nothing.
    std::optional<QByteArray> encoded() const;

private:
    QJsonObject m_object;
    bool m_ok = true;
};

// The whole file at `path` when it is a regular file (a link is not
// followed) of at most `limit` bytes and, with `ownOnly`, owned by this
// user; nothing otherwise. Documents of the suite are small: a larger file
// is not read at all.
std::optional<QByteArray> zidiReadSuiteFile(const QString &path, qint64 limit, bool ownOnly);

// Texts compare as the same text when they are canonically equivalent
// ("é" precomposed or as "e" + combining accent), not only code unit by
// code unit.
bool zidiCanonicallyEqual(const QString &a, const QString &b);
bool zidiCanonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b);
bool zidiCanonicallyEqual(const QStringList &a, const QStringList &b);
