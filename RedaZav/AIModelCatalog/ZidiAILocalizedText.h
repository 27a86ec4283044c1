#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A catalog text in Turkish and English; either may be empty.
struct ZidiAILocalizedText
{
    QString tr;
    QString en;

    // Turkish takes `tr` unless it is empty; every other language takes `en`
    // unless it is empty; the other text fills an empty one. Nothing is trimmed.
    QString resolved(ZidiLanguage language) const;

    static std::optional<ZidiAILocalizedText> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAILocalizedText &, const ZidiAILocalizedText &) = default;
};
size_t qHash(const ZidiAILocalizedText &text, size_t seed = 0);

// A catalog list in Turkish and English; the two lists are independent and
// need not have the same length.
struct ZidiAILocalizedList
{
    QStringList tr;
    QStringList en;

    // The same rule as the text on whole lists: a list holding one empty
    // item counts as having an item.
    QStringList resolved(ZidiLanguage language) const;

    static std::optional<ZidiAILocalizedList> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAILocalizedList &, const ZidiAILocalizedList &) = default;
};
size_t qHash(const ZidiAILocalizedList &list, size_t seed = 0);
