#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kinds of chat-completion service the suite can call. The raw values are
// stored in settings files and never change.
enum class ZidiAIProvider : unsigned char { ollamaLocal, openAI, zezuvadEdCredits };

namespace ZidiAIProviders {

QList<ZidiAIProvider> allCases();
QString rawValue(ZidiAIProvider provider);
// Exact, case-sensitive; anything else gives no provider.
std::optional<ZidiAIProvider> fromRawValue(QStringView raw);

// Full chat-completion endpoint used when the user gave none.
QString defaultEndpoint(ZidiAIProvider provider);
QString defaultModel(ZidiAIProvider provider);
// The caption in the current interface language.
QString displayName(ZidiAIProvider provider);

} // namespace ZidiAIProviders
