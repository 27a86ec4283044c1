#pragma once

#include "RedaZav/AIClient/ZidiAIProvider.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Which AI service to call and how: kept inside the app's settings as a
// nested JSON object with the keys "provider", "endpointURL" and "model".
struct ZidiAIConfig
{
    // An absent endpoint or model takes the provider's default, evaluated
    // now; a given text is kept as it is, even when empty.
    explicit ZidiAIConfig(ZidiAIProvider provider, std::optional<QString> endpointURL = std::nullopt,
                          std::optional<QString> model = std::nullopt);

    ZidiAIProvider provider;
    QString endpointURL;
    QString model;

    QJsonObject toJson() const;
    // Strict: an object with all three keys as texts and a known provider;
    // anything else gives no value.
    static std::optional<ZidiAIConfig> fromJson(const QJsonValue &value);

    friend bool operator==(const ZidiAIConfig &, const ZidiAIConfig &) = default;
};
