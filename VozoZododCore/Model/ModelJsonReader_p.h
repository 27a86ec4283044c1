#pragma once

#include "VozoZododCore/Model/ModelDecodeError.h"
#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>

#include <optional>

// Reads the fields of one stored JSON object by name. The first failure is
// kept and every later read returns an empty value, so a decoder reads all its
// fields in a row and checks `error()` once at the end. Unknown keys are
// ignored; for optional fields a missing key and null both mean absent.
class ModelJsonReader
{
public:
    ModelJsonReader(const QJsonValue &value, QString path);

    const std::optional<ModelDecodeError> &error() const { return m_error; }

    QString string(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    double number(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    bool boolean(const QString &key);
    QUuid uuid(const QString &key);
    QDateTime date(const QString &key);
    std::optional<QDateTime> optionalDate(const QString &key);
    QStringList stringList(const QString &key);
    QJsonArray array(const QString &key);
    QJsonObject object(const QString &key);

    template <typename E>
    E enumeration(const QString &key, E fallback)
    {
        const QString raw = string(key);
        if (m_error)
            return fallback;
        if (const std::optional<E> value = fromRawValue<E>(raw))
            return *value;
        fail(ModelDecodeError::Kind::invalidValue, key, QStringLiteral("unknown value \"%1\"").arg(raw.left(64)));
        return fallback;
    }

    // Records a failure at `key` (or at a sub-path such as "segments[2].text").
    void fail(ModelDecodeError::Kind kind, const QString &key, const QString &detail = {});
    QString pathOf(const QString &key) const;

private:
    // The value under `key` when it has the wanted type; records the failure otherwise.
    std::optional<QJsonValue> take(const QString &key, QJsonValue::Type type);

    QJsonObject m_object;
    QString m_path;
    std::optional<ModelDecodeError> m_error;
};

// The path of array element `index` under `path`: "[3]" or "segments[3]".
QString modelElementPath(const QString &path, qsizetype index);

// Every element of `array` through T::fromJson; the first one that fails
// fails the list, with its error placed under "path[i]".
template <typename T>
ZidiExpected<QList<T>, ModelDecodeError> decodeModelList(const QJsonArray &array, const QString &path)
{
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto element = T::fromJson(array.at(i));
        if (!element) {
            ModelDecodeError error = element.error();
            error.nestUnder(modelElementPath(path, i));
            return zidiUnexpected(std::move(error));
        }
        list.append(std::move(element).value());
    }
    return list;
}
