/*
 * Implements the typed field reads that the model decoders share. The plain reads end in take(),
 * which checks presence and JSON type; numbers, dates and UUIDs then check the value itself. All
 * of them report through fail(), and the error recorded there turns later reads into empty
 * results. Callers must therefore look at error() before using anything they read.
 */
#include "ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <cmath>

ModelJsonReader::ModelJsonReader(const QJsonValue &value, QString path) : m_path(std::move(path))
{
    // Otherwise m_object stays empty, but the recorded error makes take() return early, so the
    // cause remains "expected an object" and is not followed by missing keys.
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = ModelDecodeError{ModelDecodeError::Kind::wrongType, m_path, QStringLiteral("expected an object")};
}

QString ModelJsonReader::pathOf(const QString &key) const
{
    // With the path "segments[2]", the key "text" becomes "segments[2].text"; without a path the
    // key stands alone.
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

void ModelJsonReader::fail(ModelDecodeError::Kind kind, const QString &key, const QString &detail)
{
    // The first failure wins, so the error names the earliest field that went wrong in reading
    // order.
    if (!m_error)
        m_error = ModelDecodeError{kind, pathOf(key), detail};
}

std::optional<QJsonValue> ModelJsonReader::take(const QString &key, QJsonValue::Type type)
{
    if (m_error)
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(ModelDecodeError::Kind::missingKey, key);
        return std::nullopt;
    }
    // The type must match exactly and nothing is converted: the string "5" is not accepted as a
    // number, and null fails every required read.
    if (it->type() != type) {
        fail(ModelDecodeError::Kind::wrongType, key);
        return std::nullopt;
    }
    return *it;
}

QString ModelJsonReader::string(const QString &key)
{
    const std::optional<QJsonValue> value = take(key, QJsonValue::String);
    return value ? value->toString() : QString();
}

std::optional<QString> ModelJsonReader::optionalString(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    // QJsonObject::value() gives Undefined for a missing key. A present value of the wrong type is
    // not treated as absent: it goes on to string(), which records wrongType.
    if (m_error || value.isUndefined() || value.isNull())
        return std::nullopt;
    return string(key);
}

std::optional<double> ModelJsonReader::optionalNumber(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (m_error || value.isUndefined() || value.isNull())
        return std::nullopt;
    return number(key);
}

double ModelJsonReader::number(const QString &key)
{
    const std::optional<QJsonValue> value = take(key, QJsonValue::Double);
    if (!value)
        return 0;
    const double number = value->toDouble();
    // Qt's parser gives an infinity for a literal beyond the double range.
    if (!std::isfinite(number)) {
        // Recorded as invalidValue, since the JSON type was right and only the magnitude is
        // unusable.
        fail(ModelDecodeError::Kind::invalidValue, key, QStringLiteral("number out of range"));
        return 0;
    }
    return number;
}

bool ModelJsonReader::boolean(const QString &key)
{
    const std::optional<QJsonValue> value = take(key, QJsonValue::Bool);
    // False is also the result of a failed read, so only error() tells the two apart.
    return value && value->toBool();
}

QUuid ModelJsonReader::uuid(const QString &key)
{
    const QString text = string(key);
    // An empty text may just mean that string() failed, so it is not parsed in that case.
    if (m_error)
        return {};
    if (const std::optional<QUuid> uuid = ZidiJson::uuidFromString(text))
        return *uuid;
    fail(ModelDecodeError::Kind::invalidValue, key, QStringLiteral("not a UUID"));
    return {};
}

QDateTime ModelJsonReader::date(const QString &key)
{
    const QString text = string(key);
    if (m_error)
        return {};
    if (const std::optional<QDateTime> date = ZidiJson::dateFromString(text))
        return *date;
    // Quotes at most 64 characters, so a damaged file cannot put a huge string into the message.
    fail(ModelDecodeError::Kind::invalidValue, key, QStringLiteral("Invalid ISO8601 date: ") + text.left(64));
    return {};
}

std::optional<QDateTime> ModelJsonReader::optionalDate(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (m_error || value.isUndefined() || value.isNull())
        return std::nullopt;
    return date(key);
}

QJsonArray ModelJsonReader::array(const QString &key)
{
    const std::optional<QJsonValue> value = take(key, QJsonValue::Array);
    return value ? value->toArray() : QJsonArray();
}

QJsonObject ModelJsonReader::object(const QString &key)
{
    const std::optional<QJsonValue> value = take(key, QJsonValue::Object);
    return value ? value->toObject() : QJsonObject();
}

QStringList ModelJsonReader::stringList(const QString &key)
{
    // A failed read gives an empty array, so the loop is skipped and the result is empty.
    const QJsonArray items = array(key);
    QStringList result;
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size() && !m_error; ++i) {
        if (!items.at(i).isString()) {
            // One bad element fails the whole list: for ["a", 5] under "actionItems" the error is
            // at "actionItems[1]" and "a" is dropped as well.
            fail(ModelDecodeError::Kind::wrongType, modelElementPath(key, i));
            return {};
        }
        result.append(items.at(i).toString());
    }
    return result;
}

QString modelElementPath(const QString &path, qsizetype index)
{
    return path + u'[' + QString::number(index) + u']';
}
