#include "ZidiAIProvider.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

namespace {

struct ProviderRow
{
    ZidiAIProvider kind;
    const char *rawValue;
    // Full chat-completion endpoint used when the user gave none.
    const char *defaultEndpoint;
    const char *defaultModel;
};

constexpr ProviderRow providerTable[] = {
    {ZidiAIProvider::ollamaLocal, "ollamaLocal", "http://127.0.0.1:11434/api/chat", "llama3.2"},
    {ZidiAIProvider::openAI, "openAI", "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
    // The shared-credits gateway's built-in address; the credits account
    // manager resolves overrides (environment, settings) on top of it.
    {ZidiAIProvider::zezuvadEdCredits, "zezuvadEdCredits", "https://api.zezuvaded.com/v1/ai/chat/completions",
     "zezuvaded-auto"},
};

const ProviderRow &rowFor(ZidiAIProvider provider)
{
    return ZidiEnumTable::row(providerTable, provider);
}

} // namespace

namespace ZidiAIProviders {

QList<ZidiAIProvider> allCases()
{
    return ZidiEnumTable::allCases(providerTable);
}

QString rawValue(ZidiAIProvider provider)
{
    return QLatin1String(rowFor(provider).rawValue);
}

std::optional<ZidiAIProvider> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(providerTable, raw);
}

QString defaultEndpoint(ZidiAIProvider provider)
{
    return QLatin1String(rowFor(provider).defaultEndpoint);
}

QString defaultModel(ZidiAIProvider provider)
{
    return QLatin1String(rowFor(provider).defaultModel);
}

} // namespace ZidiAIProviders
