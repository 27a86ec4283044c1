/*
 * Links model rows and the AI configuration in both directions: configForRow writes the
 * configuration for a row, and isRowSelected finds which row a configuration names. Quick picks go
 * through an ordered candidate search, and two label functions turn price and RAM figures into
 * chip texts. Nothing is kept between calls.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIModelSelection.h"

#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QUrl>

#include <cmath>

namespace ZidiAIModelSelection {

namespace {

const QString gatewayChatPath = QStringLiteral("/v1/ai/chat/completions");
const QString lmStudioBase = QStringLiteral("http://127.0.0.1:1234/v1");
const QString lmStudioChatPath = QStringLiteral("/chat/completions");

// Removes slashes at both ends and keeps the inner ones; a text of slashes alone becomes empty. A
// base ending in "/v1/" becomes "/v1", so adding "/chat/completions" gives one slash at the joint.
QString trimSlashes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('/'))
        --end;
    return text.mid(begin, end - begin);
}

// A provider whose address fails the check gives the same empty result as an unknown id, so
// callers have a single fallback path for both.
std::optional<ZidiAIProviderSpec> trustedProvider(const ZidiAIModelCatalogDocument &document, const QString &id)
{
    std::optional<ZidiAIProviderSpec> provider = document.provider(id);
    if (provider && !ZidiUrlPolicy::isHttpsOrLoopback(QUrl(provider->defaultBaseUrl.trimmed())))
        return std::nullopt;
    return provider;
}

} // namespace

bool isRowSelected(const ZidiUnifiedModelRowItem &row, const ZidiAIConfig &config)
{
    const QString model = config.model.trimmed().toLower();
    // These three fields are the ones configForRow can store as the model, so a change to what it
    // stores must be matched here.
    return model == row.apiModelId.toLower() || model == row.id.toLower()
        || (row.ollamaTag && model == row.ollamaTag->toLower());
}

QString activeModelLabel(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config)
{
    for (const ZidiUnifiedModelRowItem &row : rows) {
        if (isRowSelected(row, config))
            return row.displayName;
    }
    return config.model.isEmpty() ? QStringLiteral("ZezuvadEd Auto") : config.model;
}

std::optional<ZidiUnifiedModelRowItem> rowForCandidates(const QList<ZidiUnifiedModelRowItem> &rows,
                                                        const QStringList &candidates)
{
    // Candidates form the outer loop so that their order decides, not the order of the rows: for
    // candidates A, B and rows B, A the result is A.
    for (const QString &candidate : candidates) {
        const QString wanted = candidate.toLower();
        for (const ZidiUnifiedModelRowItem &row : rows) {
            if (row.id.toLower() == wanted || row.apiModelId.toLower() == wanted)
                return row;
        }
    }
    return std::nullopt;
}

std::optional<ZidiUnifiedModelRowItem> quickPickRow(QuickPick pick, const QList<ZidiUnifiedModelRowItem> &rows)
{
    switch (pick) {
    case QuickPick::autoPick:
        return rowForCandidates(rows, {QStringLiteral("zezuvaded/zezuvaded-auto"), QStringLiteral("zezuvaded-auto"),
                                       QStringLiteral("openai/gpt-5-mini")});
    case QuickPick::fastEconomical:
        return rowForCandidates(rows, {QStringLiteral("openai/gpt-5-mini"), QStringLiteral("google/gemini-2.5-flash")});
    case QuickPick::mostCapable:
        return rowForCandidates(rows, {QStringLiteral("anthropic/claude-sonnet-4-5"), QStringLiteral("openai/gpt-5"),
                                       QStringLiteral("google/gemini-2.5-pro")});
    case QuickPick::freeLocal:
        // An installed local row wins, the first in list order. The named models below are only a
        // fallback and may be rows that are not installed.
        for (const ZidiUnifiedModelRowItem &row : rows) {
            if (row.isLocal && row.isInstalledLocally)
                return row;
        }
        return rowForCandidates(rows, {QStringLiteral("ollama/qwen3:8b"), QStringLiteral("ollama/llama3.2"),
                                       QStringLiteral("ollama/gemma3:12b")});
    }
    return std::nullopt;
}

ZidiAIConfig configForRow(const ZidiUnifiedModelRowItem &row, const ZidiAIConfig &current,
                          const ZidiAIModelCatalogDocument &document, const QString &gatewayURL)
{
    // Tested before isLocal and before the current provider, so a managed row goes to the gateway
    // whatever was configured until now.
    if (row.isZezuvadEdManaged)
        return ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits, gatewayURL + gatewayChatPath, row.apiModelId);
    if (row.isLocal) {
        if (row.providerId.compare(QLatin1String("ollama"), Qt::CaseInsensitive) == 0)
            return ZidiAIConfig(ZidiAIProvider::ollamaLocal, ZidiAIProviders::defaultEndpoint(ZidiAIProvider::ollamaLocal),
                                row.ollamaTag.value_or(row.apiModelId));
        // Other local servers are addressed through the openAI provider with their own endpoint.
        // Without a usable catalog entry the loopback address above is used.
        const std::optional<ZidiAIProviderSpec> provider = trustedProvider(document, row.providerId);
        const QString endpoint = provider ? trimSlashes(provider->defaultBaseUrl) + provider->chatPath
                                          : lmStudioBase + lmStudioChatPath;
        return ZidiAIConfig(ZidiAIProvider::openAI, endpoint, row.apiModelId);
    }
    // A configuration already on credits stays on the gateway for other providers' rows too, and
    // names the model by row.id. The direct endpoints below use apiModelId instead.
    if (current.provider == ZidiAIProvider::zezuvadEdCredits)
        return ZidiAIConfig(ZidiAIProvider::zezuvadEdCredits, gatewayURL + gatewayChatPath, row.id);
    const std::optional<ZidiAIProviderSpec> provider = trustedProvider(document, row.providerId);
    if (provider && provider->apiFormat == QLatin1String("openai-compatible"))
        return ZidiAIConfig(ZidiAIProvider::openAI, trimSlashes(provider->defaultBaseUrl) + provider->chatPath,
                            row.apiModelId);
    return ZidiAIConfig(ZidiAIProvider::openAI, ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI), row.apiModelId);
}

QString priceLabel(const ZidiUnifiedModelRowItem &row, ZidiLanguage language)
{
    const auto text = [language](const char *en, const char *tr) {
        return zidiText(QString::fromUtf8(en), QString::fromUtf8(tr), language);
    };
    // Local rows and the auto router are settled before pricing is looked at, so any price they
    // carry has no effect on the label.
    if (row.isLocal)
        return text("Free · Local", "Ücretsiz · Yerel");
    if (row.isManagedAutoRouter)
        return text("Smart · Economical", "Akıllı · Ekonomik");
    if (!row.pricing)
        return text("Credits / API", "Kredi / Anahtar");
    const auto zeroOrAbsent = [](const std::optional<double> &price) { return !price || *price == 0; };
    const std::optional<double> input = row.pricing->inputPer1M;
    // The output price matters only when the input price is zero or absent: input 0 with output 2
    // is "Very Economical", and with no output price it is "Free". Otherwise the input price alone
    // picks the tier, and each limit belongs to the cheaper one, so 1.25 is "Economical" and 1.26
    // "Standard".
    if (zeroOrAbsent(input))
        return zeroOrAbsent(row.pricing->outputPer1M) ? text("Free", "Ücretsiz") : text("Very Economical", "Çok Ekonomik");
    // A NaN price fails every comparison below and lands with the dearest.
    if (*input <= 0.35)
        return text("Very Economical", "Çok Ekonomik");
    if (*input <= 1.25)
        return text("Economical", "Ekonomik");
    if (*input <= 4.0)
        return text("Standard", "Standart");
    return text("Premium", "Üst Düzey");
}

std::optional<QString> ramChipText(const ZidiUnifiedModelRowItem &row)
{
    // Past a few terabytes the figure is a catalog error, not a requirement.
    constexpr double largestShown = 1.0e6;
    // These checks must come before the conversion to qint64, which is undefined for NaN, infinity
    // or a value out of range. A minimum of 7.5 passes and becomes "8+ GB RAM".
    if (!row.minRamGb || !std::isfinite(*row.minRamGb) || *row.minRamGb <= 0 || *row.minRamGb > largestShown)
        return std::nullopt;
    return QString::number(qint64(std::round(*row.minRamGb))) + QStringLiteral("+ GB RAM");
}

} // namespace ZidiAIModelSelection
