/*
 * Carries one provider entry between the catalog's JSON and a struct, and hashes it for use as a
 * key. Reading goes through a single reader that gathers errors while the struct fills, so a
 * half-filled provider never leaves the function. Writing uses the same keys, and a new field has
 * to be added to the reading, the writing and the hash together.
 */
#include "ZidiAIProviderEntry.h"

#include "ZidiAICatalogCoding_p.h"

bool ZidiAIProviderSpec::isLocal() const
{
    // Only case is evened out: "Local" and "LOCAL" match, while " local" with a leading space does
    // not.
    return deployment.toLower() == QLatin1String("local");
}

// Gives a complete provider or nothing; no default stands in for a field that could not be read.
std::optional<ZidiAIProviderSpec> ZidiAIProviderSpec::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIProviderSpec provider;
    provider.id = reader.string(QLatin1String("id"));
    provider.name = reader.string(QLatin1String("name"));
    provider.shortName = reader.string(QLatin1String("shortName"));
    provider.deployment = reader.string(QLatin1String("deployment"));
    provider.apiFormat = reader.string(QLatin1String("apiFormat"));
    provider.defaultBaseUrl = reader.string(QLatin1String("defaultBaseUrl"));
    provider.chatPath = reader.string(QLatin1String("chatPath"));
    provider.modelsPath = reader.string(QLatin1String("modelsPath"));
    provider.authType = reader.string(QLatin1String("authType"));
    provider.authHeader = reader.string(QLatin1String("authHeader"));
    provider.requiresApiKey = reader.flag(QLatin1String("requiresApiKey"));
    provider.apiKeyPrefix = reader.string(QLatin1String("apiKeyPrefix"));
    provider.website = reader.string(QLatin1String("website"));
    provider.apiKeyUrl = reader.string(QLatin1String("apiKeyUrl"));
    provider.docsUrl = reader.string(QLatin1String("docsUrl"));
    provider.status = reader.string(QLatin1String("status"));
    provider.accentColor = reader.string(QLatin1String("accentColor"));
    provider.sortOrder = reader.integer(QLatin1String("sortOrder"));
    // The description is a nested object with its own type, so the reader decodes it as a record
    // rather than as a string.
    provider.description = reader.record<ZidiAILocalizedText>(QLatin1String("description"));
    // Asked once after the last field, because the reader remembers a failure from any earlier
    // one. A field read below this line would escape the check.
    if (reader.failed())
        return std::nullopt;
    return provider;
}

QJsonObject ZidiAIProviderSpec::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("id"), id)
        .put(QLatin1String("name"), name)
        .put(QLatin1String("shortName"), shortName)
        .put(QLatin1String("deployment"), deployment)
        .put(QLatin1String("apiFormat"), apiFormat)
        .put(QLatin1String("defaultBaseUrl"), defaultBaseUrl)
        .put(QLatin1String("chatPath"), chatPath)
        .put(QLatin1String("modelsPath"), modelsPath)
        .put(QLatin1String("authType"), authType)
        .put(QLatin1String("authHeader"), authHeader)
        .put(QLatin1String("requiresApiKey"), requiresApiKey)
        .put(QLatin1String("apiKeyPrefix"), apiKeyPrefix)
        .put(QLatin1String("website"), website)
        .put(QLatin1String("apiKeyUrl"), apiKeyUrl)
        .put(QLatin1String("docsUrl"), docsUrl)
        .put(QLatin1String("status"), status)
        .put(QLatin1String("accentColor"), accentColor)
        .put(QLatin1String("sortOrder"), sortOrder)
        .put(QLatin1String("description"), description)
        .object();
}

// Feeds the same fields that the defaulted operator== compares. Equal providers must give equal
// hashes, so a field taken out of the comparison has to leave this chain as well.
size_t qHash(const ZidiAIProviderSpec &provider, size_t seed)
{
    return (ZidiAICatalogHash(seed) << provider.id << provider.name << provider.shortName << provider.deployment
            << provider.apiFormat << provider.defaultBaseUrl << provider.chatPath << provider.modelsPath
            << provider.authType << provider.authHeader << provider.requiresApiKey << provider.apiKeyPrefix
            << provider.website << provider.apiKeyUrl << provider.docsUrl << provider.status << provider.accentColor
            << provider.sortOrder << provider.description)
        .value();
}
