#pragma once

#include "VozoZododCore/Model/ModelDecodeError.h"

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

// One spoken-to-written rule of the user dictionary. Stored in
// "dictionary.json"; the JSON keys are the field names.
struct DictionaryReplacement
{
    QUuid id;
    // What the recogniser writes; matched literally, blanks at its ends ignored.
    QString spokenPattern;
    // Written instead, literally.
    QString replacement;
    bool caseSensitive = false;

    // The built-in dictionary used while the user has saved none: twelve
    // entries, case-insensitive, with ids made once per run.
    static const QList<DictionaryReplacement> &defaultTechnicalEntries();

    QJsonObject toJson() const;
    static ZidiExpected<DictionaryReplacement, ModelDecodeError> fromJson(const QJsonValue &value);

    friend bool operator==(const DictionaryReplacement &, const DictionaryReplacement &) = default;
};
