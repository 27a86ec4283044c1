/*
 * Converts language packs between JSON and their in-memory form, and reads the simpler flat form
 * of text to text. Reading has two stages: the bytes are parsed into one JSON object, which is
 * then interpreted as a pack or as a flat map, so a caller can try both without parsing twice.
 * Failures come back as a readable message in place of a result, and the first problem found ends
 * the reading.
 */
#include "ZidiLocalizationPack.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A single value that is not text rejects the whole map, so callers never get a partial one.
// `what` only names the place in the message; an empty object gives an empty map.
ZidiExpected<QMap<QString, QString>, QString> textMap(const QJsonObject &object, const QString &what)
{
    QMap<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return zidiUnexpected(QStringLiteral("the value of \"") + it.key() + QStringLiteral("\" in ") + what
                                  + QStringLiteral(" is not text"));
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QJsonObject toObject(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A missing key and a null both read as absent.
std::optional<QJsonValue> member(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString wrongType(const char *key)
{
    return QStringLiteral("\"") + QLatin1String(key) + QStringLiteral("\" has the wrong type");
}

} // namespace

QJsonObject ZidiLocalizationPack::toJson() const
{
    // Empty fields are written too, and fromJson() reads the object back into an equal pack.
    return {{QStringLiteral("code"), code},
            {QStringLiteral("nativeName"), nativeName},
            {QStringLiteral("englishName"), englishName},
            {QStringLiteral("isRTL"), isRTL},
            {QStringLiteral("strings"), toObject(strings)},
            {QStringLiteral("templates"), toObject(templates)}};
}

ZidiExpected<QJsonObject, QString> ZidiLocalizationPack::parseObject(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return zidiUnexpected(error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset));
    // Valid JSON can also have an array at the top level, which neither reading can use.
    if (!document.isObject())
        return zidiUnexpected(QStringLiteral("the top level is not an object"));
    return document.object();
}

ZidiExpected<ZidiLocalizationPack, QString> ZidiLocalizationPack::fromJson(const QByteArray &data)
{
    const auto object = parseObject(data);
    if (!object)
        return zidiUnexpected(object.error());
    return fromJson(*object);
}

ZidiExpected<ZidiLocalizationPack, QString> ZidiLocalizationPack::fromJson(const QJsonObject &object)
{
    ZidiLocalizationPack pack;
    // Pairs each key with a pointer to its field in the local pack, so the three texts share one
    // type check. An absent key leaves the field empty.
    for (const auto &[key, field] : {std::pair{"code", &pack.code}, std::pair{"nativeName", &pack.nativeName},
                                     std::pair{"englishName", &pack.englishName}}) {
        if (const auto value = member(object, key)) {
            if (!value->isString())
                return zidiUnexpected(wrongType(key));
            *field = value->toString();
        }
    }
    // Nothing is converted: 1 or "true" is refused as the wrong type, and an absent key leaves
    // false.
    if (const auto value = member(object, "isRTL")) {
        if (!value->isBool())
            return zidiUnexpected(wrongType("isRTL"));
        pack.isRTL = value->toBool();
    }
    for (const auto &[key, field] : {std::pair{"strings", &pack.strings}, std::pair{"templates", &pack.templates}}) {
        if (const auto value = member(object, key)) {
            if (!value->isObject())
                return zidiUnexpected(wrongType(key));
            // The key is passed on as the place name, so a bad entry reports, for example: the
            // value of "Open" in strings is not text. The result is not const so that its map can
            // be moved into the pack.
            auto entries = textMap(value->toObject(), QLatin1String(key));
            if (!entries)
                return zidiUnexpected(entries.error());
            *field = std::move(entries.value());
        }
    }
    return pack;
}

ZidiExpected<QMap<QString, QString>, QString> ZidiLocalizationPack::plainMapFromJson(const QByteArray &data)
{
    const auto object = parseObject(data);
    if (!object)
        return zidiUnexpected(object.error());
    return plainMapFromJson(*object);
}

ZidiExpected<QMap<QString, QString>, QString> ZidiLocalizationPack::plainMapFromJson(const QJsonObject &object)
{
    // There is no enclosing key to name here, so the message speaks of the file itself.
    return textMap(object, QStringLiteral("the file"));
}
