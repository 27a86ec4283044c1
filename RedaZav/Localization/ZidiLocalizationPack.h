#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The JSON form of a language pack file:
//   {"code": "de", "nativeName": "Deutsch", "englishName": "German",
//    "isRTL": false, "strings": {...}, "templates": {...}}
// Every key may be missing; a key present with a value of the wrong JSON
// type makes the file fail to read as a pack. Other keys are ignored. Only
// strings and templates are used for lookups; the rest is for tools.
struct ZidiLocalizationPack
{
    QString code;
    QString nativeName;
    QString englishName;
    bool isRTL = false;
    QMap<QString, QString> strings;
    QMap<QString, QString> templates;

    // All six keys.
    QJsonObject toJson() const;
    // The error text says what did not fit.
    static ZidiExpected<ZidiLocalizationPack, QString> fromJson(const QByteArray &data);
    // A flat JSON object of text to text (the other accepted file form).
    static ZidiExpected<QMap<QString, QString>, QString> plainMapFromJson(const QByteArray &data);

    // The same two readings of a file parsed once with parseObject(), for a
    // reader that tries both forms.
    static ZidiExpected<QJsonObject, QString> parseObject(const QByteArray &data);
    static ZidiExpected<ZidiLocalizationPack, QString> fromJson(const QJsonObject &object);
    static ZidiExpected<QMap<QString, QString>, QString> plainMapFromJson(const QJsonObject &object);

    friend bool operator==(const ZidiLocalizationPack &, const ZidiLocalizationPack &) = default;
};
