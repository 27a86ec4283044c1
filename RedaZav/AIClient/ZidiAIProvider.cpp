#include "ZidiAIProvider.h"

namespace {

// Base of the shared-credits gateway. The credits account manager resolves
// overrides (environment, settings) on top of this built-in address.
QString creditsGatewayBaseURL()
{
    return QStringLiteral("https://api.zezuvaded.com");
}

} // namespace

namespace ZidiAIProviders {

QList<ZidiAIProvider> allCases()
{
    return {ZidiAIProvider::ollamaLocal, ZidiAIProvider::openAI, ZidiAIProvider::zezuvadEdCredits};
}

QString rawValue(ZidiAIProvider provider)
{
    switch (provider) {
    case ZidiAIProvider::ollamaLocal:
        return QStringLiteral("ollamaLocal");
    case ZidiAIProvider::openAI:
        return QStringLiteral("openAI");
    case ZidiAIProvider::zezuvadEdCredits:
        return QStringLiteral("zezuvadEdCredits");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ZidiAIProvider> fromRawValue(QStringView raw)
{
    for (ZidiAIProvider provider : allCases()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString defaultEndpoint(ZidiAIProvider provider)
{
    switch (provider) {
    case ZidiAIProvider::ollamaLocal:
        return QStringLiteral("http://127.0.0.1:11434/api/chat");
    case ZidiAIProvider::openAI:
        return QStringLiteral("https://api.openai.com/v1/chat/completions");
    case ZidiAIProvider::zezuvadEdCredits:
        return creditsGatewayBaseURL() + QStringLiteral("/v1/ai/chat/completions");
    }
    Q_UNREACHABLE();
    return {};
}

QString defaultModel(ZidiAIProvider provider)
{
    switch (provider) {
    case ZidiAIProvider::ollamaLocal:
        return QStringLiteral("llama3.2");
    case ZidiAIProvider::openAI:
        return QStringLiteral("gpt-4o-mini");
    case ZidiAIProvider::zezuvadEdCredits:
        return QStringLiteral("zezuvaded-auto");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace ZidiAIProviders
