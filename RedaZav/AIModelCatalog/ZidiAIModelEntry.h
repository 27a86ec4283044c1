#pragma once

#include "RedaZav/AIModelCatalog/ZidiAILocalizedText.h"
#include "RedaZav/AIModelCatalog/ZidiAIRamFit.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One model entry of the catalog document and the records it is made of.
// Plain values: decoded once by `fromJson` (all or nothing), then copied
// freely between threads. Fields are in the document's declared order, which
// equality and hashing follow.

struct ZidiAIModelModalities
{
    QStringList input;
    QStringList output;

    static std::optional<ZidiAIModelModalities> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelModalities &, const ZidiAIModelModalities &) = default;
};
size_t qHash(const ZidiAIModelModalities &modalities, size_t seed = 0);

// Fifteen flags, each required: there are no defaults in the document.
struct ZidiAIModelCapabilities
{
    bool toolCalling = false;
    bool parallelToolCalling = false;
    bool vision = false;
    bool reasoning = false;
    bool structuredOutputs = false;
    bool jsonMode = false;
    bool streaming = false;
    bool systemPrompt = false;
    bool promptCaching = false;
    bool webSearch = false;
    bool computerUse = false;
    bool codeExecution = false;
    bool pdfInput = false;
    bool audioInput = false;
    bool audioOutput = false;

    static std::optional<ZidiAIModelCapabilities> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelCapabilities &, const ZidiAIModelCapabilities &) = default;
};
size_t qHash(const ZidiAIModelCapabilities &capabilities, size_t seed = 0);

// Prices per one million tokens, in `currency`.
struct ZidiAIModelPricing
{
    QString currency;
    std::optional<double> inputPer1M;
    std::optional<double> outputPer1M;
    std::optional<double> cachedInputPer1M;
    std::optional<double> cacheWritePer1M;
    std::optional<double> batchInputPer1M;
    std::optional<double> batchOutputPer1M;
    bool freeTierAvailable = false;

    // Input and output prices each absent or zero; the other prices and
    // the free tier take no part.
    bool isFree() const;

    static std::optional<ZidiAIModelPricing> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelPricing &, const ZidiAIModelPricing &) = default;
};
size_t qHash(const ZidiAIModelPricing &pricing, size_t seed = 0);

struct ZidiAIModelPerformance
{
    QString speedTier;
    std::optional<qint64> tokensPerSecEstimate;
    std::optional<qint64> ttftMsEstimate;
    std::optional<qint64> qualityScore;
    std::optional<qint64> codingScore;
    std::optional<qint64> agenticScore;
    std::optional<qint64> visionScore;
    std::optional<qint64> reasoningScore;

    static std::optional<ZidiAIModelPerformance> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelPerformance &, const ZidiAIModelPerformance &) = default;
};
size_t qHash(const ZidiAIModelPerformance &performance, size_t seed = 0);

// What running the model on this machine takes; every field is optional.
struct ZidiAILocalModelSpecs
{
    std::optional<double> parameterSizeB;
    std::optional<double> activeParametersB;
    std::optional<QString> architecture;
    std::optional<QString> quantizationDefault;
    std::optional<QStringList> quantizations;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<double> diskSizeGb;
    std::optional<qint64> kvCacheMbPer4k;
    std::optional<bool> appleSiliconOptimized;
    std::optional<QString> ollamaTag;
    std::optional<QString> lmStudioId;
    std::optional<QString> mlxRepo;
    std::optional<QString> huggingFaceRepo;

    static std::optional<ZidiAILocalModelSpecs> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAILocalModelSpecs &, const ZidiAILocalModelSpecs &) = default;
};
size_t qHash(const ZidiAILocalModelSpecs &specs, size_t seed = 0);

struct ZidiAIModelSpec
{
    QString id;
    QString providerId;
    QString apiModelId;
    QStringList aliases;
    QString displayName;
    QString family;
    QString vendor;
    QString tier;
    QString deployment;
    QString status;
    std::optional<QString> releaseDate;
    std::optional<QString> knowledgeCutoff;
    std::optional<QString> license;
    qint64 contextWindow = 0;
    qint64 maxOutputTokens = 0;
    qint64 defaultMaxOutputTokens = 0;
    double defaultTemperature = 0;
    bool supportsTemperature = false;
    bool usesMaxCompletionTokens = false;
    ZidiAIModelModalities modalities;
    ZidiAIModelCapabilities capabilities;
    QStringList reasoningEffortLevels;
    std::optional<ZidiAIModelPricing> pricing;
    std::optional<ZidiAIModelPerformance> performance;
    std::optional<ZidiAILocalModelSpecs> localSpecs;
    QStringList recommendedFor;
    QStringList tags;
    qint64 sortOrder = 0;
    ZidiAILocalizedText summary;
    ZidiAILocalizedList strengths;
    ZidiAILocalizedList limitations;

    // Runs on this machine: `deployment` lowercased is "local" (not trimmed).
    bool isLocal() const;
    // `cloud` unless local with local specs; else comfortable from the
    // recommended memory (1.5 x the minimum when absent), tight from the
    // minimum (8 GB when absent), both inclusive, exceeds below.
    ZidiAIRamFit ramFit(double hostRamGB) const;

    static std::optional<ZidiAIModelSpec> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelSpec &, const ZidiAIModelSpec &) = default;
};
size_t qHash(const ZidiAIModelSpec &model, size_t seed = 0);
