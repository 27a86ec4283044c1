/*
 * Reads typed values out of a JSON object and remembers the first problem in m_error. The optional
 * readers here go through take and a converter, which yields nothing for an absent key but records
 * an error for a wrong type. Required readers wrap the optional ones and add an error for absence.
 * Once an error is set, reads return defaults, so a decoder can run to its end and be checked
 * once.
 */
#include "ZidiJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>

#include <limits>

std::optional<QJsonValue> ZidiJsonReader::take(const char *key)
{
    if (!ok())
        return std::nullopt;
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// A nested reader's path goes in front: path "providers[2]" and key "id" give "providers[2].id",
// while a top-level key stands alone.
QString ZidiJsonReader::where(const char *key) const
{
    return m_path.isEmpty() ? QString::fromLatin1(key) : m_path + u'.' + QLatin1String(key);
}

void ZidiJsonReader::fail(const char *key, const QString &problem)
{
    if (ok())
        m_error = where(key) + QStringLiteral(": ") + problem;
}

// An empty result can mean absent or refused; ok() tells the two apart.
template <typename T, typename Convert>
std::optional<T> ZidiJsonReader::optionalValue(const char *key, const char *problem, Convert convert)
{
    const std::optional<QJsonValue> value = take(key);
    if (!value)
        return std::nullopt;
    std::optional<T> converted = convert(*value);
    if (!converted)
        fail(key, QLatin1String(problem));
    return converted;
}

template <typename T>
T ZidiJsonReader::required(const char *key, bool wasOk, std::optional<T> value)
{
    // Still ok after an empty read means the key was absent or null. A wrong type has already
    // recorded its own, more exact message.
    if (!value && wasOk && ok())
        fail(key, QStringLiteral("missing"));
    return value.value_or(T());
}

std::optional<QString> ZidiJsonReader::optionalString(const char *key)
{
    return optionalValue<QString>(key, "not a text", [](const QJsonValue &value) -> std::optional<QString> {
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    });
}

QString ZidiJsonReader::requiredString(const char *key)
{
    const bool wasOk = ok();
    return required(key, wasOk, optionalString(key));
}

std::optional<double> ZidiJsonReader::optionalDouble(const char *key)
{
    return optionalValue<double>(key, "not a number", [](const QJsonValue &value) -> std::optional<double> {
        if (!value.isDouble())
            return std::nullopt;
        return value.toDouble();
    });
}

double ZidiJsonReader::requiredDouble(const char *key)
{
    const bool wasOk = ok();
    return required(key, wasOk, optionalDouble(key));
}

std::optional<qint64> ZidiJsonReader::optionalInt64(const char *key)
{
    return optionalValue<qint64>(key, "not a whole number in range", [](const QJsonValue &value) {
        return ZidiJson::wholeNumber(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    });
}

qint64 ZidiJsonReader::requiredInt64(const char *key)
{
    const bool wasOk = ok();
    return required(key, wasOk, optionalInt64(key));
}

std::optional<bool> ZidiJsonReader::optionalBool(const char *key)
{
    return optionalValue<bool>(key, "not true or false", [](const QJsonValue &value) -> std::optional<bool> {
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    });
}

std::optional<QStringList> ZidiJsonReader::optionalStringList(const char *key)
{
    return optionalValue<QStringList>(key, "not a list of texts", [](const QJsonValue &value) -> std::optional<QStringList> {
        if (!value.isArray())
            return std::nullopt;
        // One entry that is no text refuses the whole list, and the error names the key without an
        // index. An empty array is a valid empty list.
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return list;
    });
}

QStringList ZidiJsonReader::requiredStringList(const char *key)
{
    const bool wasOk = ok();
    return required(key, wasOk, optionalStringList(key));
}
