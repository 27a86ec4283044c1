/*
 * Fills in a service configuration and converts it to and from the JSON kept in the settings.
 * Provider names go through ZidiAIProviders in both directions, so what toJson() writes is what
 * fromJson() looks up.
 */
#include "ZidiAIConfig.h"

ZidiAIConfig::ZidiAIConfig(ZidiAIProvider provider_, std::optional<QString> endpointURL_, std::optional<QString> model_)
    : provider(provider_)
    , endpointURL(endpointURL_ ? std::move(*endpointURL_) : ZidiAIProviders::defaultEndpoint(provider_))
    , model(model_ ? std::move(*model_) : ZidiAIProviders::defaultModel(provider_))
{
}

QJsonObject ZidiAIConfig::toJson() const
{
    // The endpoint is written as resolved text, so a default taken at construction is saved as a
    // fixed address.
    return QJsonObject{
        {QStringLiteral("provider"), ZidiAIProviders::rawValue(provider)},
        {QStringLiteral("endpointURL"), endpointURL},
        {QStringLiteral("model"), model},
    };
}

std::optional<ZidiAIConfig> ZidiAIConfig::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue provider = object.value(QStringLiteral("provider"));
    const QJsonValue endpoint = object.value(QStringLiteral("endpointURL"));
    const QJsonValue model = object.value(QStringLiteral("model"));
    // Checked before toString(), which would turn a missing or mistyped value into an empty text.
    if (!provider.isString() || !endpoint.isString() || !model.isString())
        return std::nullopt;
    const std::optional<ZidiAIProvider> kind = ZidiAIProviders::fromRawValue(provider.toString());
    if (!kind)
        return std::nullopt;
    return ZidiAIConfig(*kind, endpoint.toString(), model.toString());
}
