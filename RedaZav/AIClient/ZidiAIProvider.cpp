/*
 * Keeps the fixed facts about each AI provider in one table: its saved name, default endpoint,
 * default model and display texts. The functions look up a provider's row and return one field of
 * it. Only the credits provider needs more, as its address and portal host are asked for at each
 * call.
 */
#include "ZidiAIProvider.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Localization/ZidiText.h"

namespace {

struct ProviderRow
{
    ZidiAIProvider kind;
    // Written into saved configurations and matched when they are read, so changing one makes
    // existing settings unreadable for that provider.
    const char *rawValue;
    // Full chat-completion endpoint used when the user gave none; for the
    // credits gateway only the path after its base address.
    const char *defaultEndpoint;
    const char *defaultModel;
    const char *english;
    // Holds non-ASCII letters in UTF-8, so it must be read with fromUtf8(); the Latin-1 conversion
    // used for the other fields would garble them.
    const char *turkish;
};

constexpr ProviderRow providerTable[] = {
    {ZidiAIProvider::ollamaLocal, "ollamaLocal", "http://127.0.0.1:11434/api/chat", "llama3.2",
     "Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)"},
    {ZidiAIProvider::openAI, "openAI", "https://api.openai.com/v1/chat/completions", "gpt-4o-mini",
     "OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)"},
    // The gateway's base address is resolved when the endpoint is read
    // (environment and settings may move it).
    {ZidiAIProvider::zezuvadEdCredits, "zezuvadEdCredits", "/v1/ai/chat/completions", "zezuvaded-auto",
     "ZezuvadEd Credits", "ZezuvadEd Kredisi"},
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
    const QString endpoint = QLatin1String(rowFor(provider).defaultEndpoint);
    // The row holds only a path here, no usable address. It brings its own leading slash, and none
    // is added in joining.
    if (provider == ZidiAIProvider::zezuvadEdCredits)
        return ZidiCreditsAccountManager::resolvedGatewayURL() + endpoint;
    return endpoint;
}

QString displayName(ZidiAIProvider provider)
{
    const ProviderRow &row = rowFor(provider);
    QString english = QString::fromUtf8(row.english);
    QString turkish = QString::fromUtf8(row.turkish);
    // The host goes after the name in both languages, as in "ZezuvadEd Credits (host)".
    if (provider == ZidiAIProvider::zezuvadEdCredits) {
        const QString host = QStringLiteral(" (") + ZidiCreditsAccountManager::portalHost() + u')';
        english += host;
        turkish += host;
    }
    return zidiText(english, turkish);
}

QString defaultModel(ZidiAIProvider provider)
{
    return QLatin1String(rowFor(provider).defaultModel);
}

} // namespace ZidiAIProviders
