/*
 * Converts the gateway's model catalogue between JSON and records. Decoding the response runs the
 * provider decoder on the list entries in turn, and the writers use the same keys, so written JSON
 * can be read back. Trouble stays in the reader, and the caller must look there before it uses a
 * returned record.
 */
#include "ZidiGatewayAIModelsResponse.h"

#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"

#include <QJsonArray>

ZidiGatewayAIProvider ZidiGatewayAIProvider::decode(ZidiJsonReader &reader)
{
    ZidiGatewayAIProvider provider;
    provider.id = reader.requiredString("id");
    provider.name = reader.requiredString("name");
    provider.description = reader.requiredString("description");
    provider.status = reader.requiredString("status");
    provider.priceMultiplier = reader.requiredDouble("price_multiplier");
    provider.holdUSD = reader.requiredDouble("hold_usd");
    provider.models = reader.requiredStringList("models");
    return provider;
}

QJsonObject ZidiGatewayAIProvider::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("status"), status},
        {QStringLiteral("price_multiplier"), priceMultiplier},
        {QStringLiteral("hold_usd"), holdUSD},
        {QStringLiteral("models"), QJsonArray::fromStringList(models)},
    };
}

ZidiGatewayAIModelsResponse ZidiGatewayAIModelsResponse::decode(ZidiJsonReader &reader)
{
    ZidiGatewayAIModelsResponse response;
    response.creditUnitMicros = reader.requiredInt64("credit_unit_micros");
    // A provider that fails to decode drops the entire list, and its error carries the index, as
    // in "providers[1].hold_usd: not a number".
    response.providers = reader.requiredList<ZidiGatewayAIProvider>("providers", &ZidiGatewayAIProvider::decode);
    response.aliases = reader.requiredStringList("aliases");
    return response;
}

QJsonObject ZidiGatewayAIModelsResponse::toJson() const
{
    // Appending in order matters, as equality of two responses compares the providers by position.
    QJsonArray list;
    for (const ZidiGatewayAIProvider &provider : providers)
        list.append(provider.toJson());
    return QJsonObject{
        {QStringLiteral("credit_unit_micros"), creditUnitMicros},
        {QStringLiteral("providers"), list},
        {QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)},
    };
}
