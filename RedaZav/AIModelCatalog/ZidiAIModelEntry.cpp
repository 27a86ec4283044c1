/*
 * Decodes, encodes and hashes one model entry and its nested records, and answers a few questions
 * about it: whether it is free, whether it runs locally and how it fits the host's memory. Each
 * record follows the same pattern: `fromJson` fills a local object through a reader and returns it
 * only if the reader reports no failure, `toJson` writes the same keys, and `qHash` mixes the same
 * fields. `ZidiAIModelSpec` ties them together by reading the other records as its own fields. A
 * field added to a record therefore has to be added in all three functions.
 */
#include "ZidiAIModelEntry.h"

#include "ZidiAICatalogCoding_p.h"

// A missing price counts as 0, so a record with neither price is free, while input 0 with output
// 0.5 is not. The cached and batch prices and `freeTierAvailable` play no part.
bool ZidiAIModelPricing::isFree() const
{
    // -0.0 == 0 holds, so a negative zero counts as free too.
    return inputPer1M.value_or(0) == 0 && outputPer1M.value_or(0) == 0;
}

// Case is ignored but spaces are not: "LOCAL" is local, "local " is not. `ramFit` depends on this
// answer.
bool ZidiAIModelSpec::isLocal() const
{
    return deployment.toLower() == QLatin1String("local");
}

// Compares the host's memory with two thresholds and falls back to defaults for missing figures.
// With neither figure given they are 8 and 8 * 1.5 = 12, so a host with 16 is comfortable, 10 is
// tight and 6 exceeds. With only a minimum of 16, the upper threshold becomes 24. Both bounds are
// inclusive.
ZidiAIRamFit ZidiAIModelSpec::ramFit(double hostRamGB) const
{
    // `cloud` also covers a local model without `localSpecs`, as there is nothing to compare the
    // host with. A caller cannot take it as proof that the model is remote.
    if (!isLocal() || !localSpecs)
        return ZidiAIRamFit::cloud;
    const double minimum = localSpecs->minRamGb.value_or(8);
    // Derived from the minimum only when the catalog gives no recommended figure; a given one is
    // used as it stands, without being checked against the minimum.
    const double recommended = localSpecs->recommendedRamGb.value_or(minimum * 1.5);
    // The higher threshold is tested first. The other way round, a host with plenty of memory
    // would stop at `tight`.
    if (hostRamGB >= recommended)
        return ZidiAIRamFit::comfortable;
    if (hostRamGB >= minimum)
        return ZidiAIRamFit::tight;
    return ZidiAIRamFit::exceeds;
}

// Both lists are read with `strings`, so the decoder itself neither checks the entries against
// known kinds nor removes duplicates.
std::optional<ZidiAIModelModalities> ZidiAIModelModalities::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelModalities modalities;
    modalities.input = reader.strings(QLatin1String("input"));
    modalities.output = reader.strings(QLatin1String("output"));
    if (reader.failed())
        return std::nullopt;
    return modalities;
}

// Lists are written in their stored order, the order in which `fromJson` received them.
QJsonObject ZidiAIModelModalities::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("input"), input)
        .put(QLatin1String("output"), output)
        .object();
}

// Qt's hash containers need equal values to give equal hashes under the same seed. Mix in only
// fields that equality also compares; leaving one out costs collisions but not correctness.
size_t qHash(const ZidiAIModelModalities &modalities, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << modalities.input;
    hash << modalities.output;
    return hash.value();
}

// Each capability is read with `flag`, not `optionalFlag`, so the record has no "unknown" state
// for any of them. The object is built locally, and a failed read hands the caller nothing instead
// of a half-filled set.
std::optional<ZidiAIModelCapabilities> ZidiAIModelCapabilities::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelCapabilities capabilities;
    // This flag and `vision` are the two that `filteredModels` can require; the others do not
    // affect that query.
    capabilities.toolCalling = reader.flag(QLatin1String("toolCalling"));
    capabilities.parallelToolCalling = reader.flag(QLatin1String("parallelToolCalling"));
    capabilities.vision = reader.flag(QLatin1String("vision"));
    capabilities.reasoning = reader.flag(QLatin1String("reasoning"));
    capabilities.structuredOutputs = reader.flag(QLatin1String("structuredOutputs"));
    capabilities.jsonMode = reader.flag(QLatin1String("jsonMode"));
    capabilities.streaming = reader.flag(QLatin1String("streaming"));
    capabilities.systemPrompt = reader.flag(QLatin1String("systemPrompt"));
    capabilities.promptCaching = reader.flag(QLatin1String("promptCaching"));
    capabilities.webSearch = reader.flag(QLatin1String("webSearch"));
    capabilities.computerUse = reader.flag(QLatin1String("computerUse"));
    capabilities.codeExecution = reader.flag(QLatin1String("codeExecution"));
    capabilities.pdfInput = reader.flag(QLatin1String("pdfInput"));
    capabilities.audioInput = reader.flag(QLatin1String("audioInput"));
    capabilities.audioOutput = reader.flag(QLatin1String("audioOutput"));
    if (reader.failed())
        return std::nullopt;
    return capabilities;
}

// Flags that are false are handed to the writer as well as those that are true, so the call list
// mirrors the one in `fromJson` key for key.
QJsonObject ZidiAIModelCapabilities::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("toolCalling"), toolCalling)
        .put(QLatin1String("parallelToolCalling"), parallelToolCalling)
        .put(QLatin1String("vision"), vision)
        .put(QLatin1String("reasoning"), reasoning)
        .put(QLatin1String("structuredOutputs"), structuredOutputs)
        .put(QLatin1String("jsonMode"), jsonMode)
        .put(QLatin1String("streaming"), streaming)
        .put(QLatin1String("systemPrompt"), systemPrompt)
        .put(QLatin1String("promptCaching"), promptCaching)
        .put(QLatin1String("webSearch"), webSearch)
        .put(QLatin1String("computerUse"), computerUse)
        .put(QLatin1String("codeExecution"), codeExecution)
        .put(QLatin1String("pdfInput"), pdfInput)
        .put(QLatin1String("audioInput"), audioInput)
        .put(QLatin1String("audioOutput"), audioOutput)
        .object();
}

// The flags go in one at a time, in the order of the decoder, which makes it easy to check that
// none was left out or mixed in twice.
size_t qHash(const ZidiAIModelCapabilities &capabilities, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << capabilities.toolCalling;
    hash << capabilities.parallelToolCalling;
    hash << capabilities.vision;
    hash << capabilities.reasoning;
    hash << capabilities.structuredOutputs;
    hash << capabilities.jsonMode;
    hash << capabilities.streaming;
    hash << capabilities.systemPrompt;
    hash << capabilities.promptCaching;
    hash << capabilities.webSearch;
    hash << capabilities.computerUse;
    hash << capabilities.codeExecution;
    hash << capabilities.pdfInput;
    hash << capabilities.audioInput;
    hash << capabilities.audioOutput;
    return hash.value();
}

// The six prices are optional, while the currency and the free-tier flag are not. No price is
// checked for its sign or against another one, so code that computes costs must not assume a
// range.
std::optional<ZidiAIModelPricing> ZidiAIModelPricing::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelPricing pricing;
    pricing.currency = reader.string(QLatin1String("currency"));
    // Kept as an optional so that "no price given" stays distinct from a price of 0, even though
    // `isFree` treats the two alike.
    pricing.inputPer1M = reader.optionalNumber(QLatin1String("inputPer1M"));
    pricing.outputPer1M = reader.optionalNumber(QLatin1String("outputPer1M"));
    pricing.cachedInputPer1M = reader.optionalNumber(QLatin1String("cachedInputPer1M"));
    pricing.cacheWritePer1M = reader.optionalNumber(QLatin1String("cacheWritePer1M"));
    pricing.batchInputPer1M = reader.optionalNumber(QLatin1String("batchInputPer1M"));
    pricing.batchOutputPer1M = reader.optionalNumber(QLatin1String("batchOutputPer1M"));
    pricing.freeTierAvailable = reader.flag(QLatin1String("freeTierAvailable"));
    if (reader.failed())
        return std::nullopt;
    return pricing;
}

// Missing prices go to the writer as empty optionals. Replacing them with 0 here would turn an
// unknown price into a stated one after a round trip.
QJsonObject ZidiAIModelPricing::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("currency"), currency)
        .put(QLatin1String("inputPer1M"), inputPer1M)
        .put(QLatin1String("outputPer1M"), outputPer1M)
        .put(QLatin1String("cachedInputPer1M"), cachedInputPer1M)
        .put(QLatin1String("cacheWritePer1M"), cacheWritePer1M)
        .put(QLatin1String("batchInputPer1M"), batchInputPer1M)
        .put(QLatin1String("batchOutputPer1M"), batchOutputPer1M)
        .put(QLatin1String("freeTierAvailable"), freeTierAvailable)
        .object();
}

// The optionals are mixed in as they are, not through `value_or(0)`: two records that `isFree`
// judges the same may still be different values.
size_t qHash(const ZidiAIModelPricing &pricing, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << pricing.currency;
    hash << pricing.inputPer1M;
    hash << pricing.outputPer1M;
    hash << pricing.cachedInputPer1M;
    hash << pricing.cacheWritePer1M;
    hash << pricing.batchInputPer1M;
    hash << pricing.batchOutputPer1M;
    hash << pricing.freeTierAvailable;
    return hash.value();
}

// Only the speed tier is read as a required text; the two estimates and the five scores may each
// be missing. The scores are taken as whole numbers with no range check, so a view that scales
// them has to bring its own limits.
std::optional<ZidiAIModelPerformance> ZidiAIModelPerformance::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelPerformance performance;
    performance.speedTier = reader.string(QLatin1String("speedTier"));
    performance.tokensPerSecEstimate = reader.optionalInteger(QLatin1String("tokensPerSecEstimate"));
    performance.ttftMsEstimate = reader.optionalInteger(QLatin1String("ttftMsEstimate"));
    performance.qualityScore = reader.optionalInteger(QLatin1String("qualityScore"));
    performance.codingScore = reader.optionalInteger(QLatin1String("codingScore"));
    performance.agenticScore = reader.optionalInteger(QLatin1String("agenticScore"));
    performance.visionScore = reader.optionalInteger(QLatin1String("visionScore"));
    performance.reasoningScore = reader.optionalInteger(QLatin1String("reasoningScore"));
    if (reader.failed())
        return std::nullopt;
    return performance;
}

// A missing score is passed on as missing and not as 0, which would read as the worst result.
QJsonObject ZidiAIModelPerformance::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("speedTier"), speedTier)
        .put(QLatin1String("tokensPerSecEstimate"), tokensPerSecEstimate)
        .put(QLatin1String("ttftMsEstimate"), ttftMsEstimate)
        .put(QLatin1String("qualityScore"), qualityScore)
        .put(QLatin1String("codingScore"), codingScore)
        .put(QLatin1String("agenticScore"), agenticScore)
        .put(QLatin1String("visionScore"), visionScore)
        .put(QLatin1String("reasoningScore"), reasoningScore)
        .object();
}

// Covers the tier, the estimates and the scores, so changing a single score is enough to make a
// different value for hashing.
size_t qHash(const ZidiAIModelPerformance &performance, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << performance.speedTier;
    hash << performance.tokensPerSecEstimate;
    hash << performance.ttftMsEstimate;
    hash << performance.qualityScore;
    hash << performance.codingScore;
    hash << performance.agenticScore;
    hash << performance.visionScore;
    hash << performance.reasoningScore;
    return hash.value();
}

// Every field here is optional, so a record can exist and still say nothing about memory. That
// differs from having no record at all: `ramFit` then uses its defaults of 8 and 12 instead of
// answering `cloud`.
std::optional<ZidiAILocalModelSpecs> ZidiAILocalModelSpecs::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAILocalModelSpecs specs;
    specs.parameterSizeB = reader.optionalNumber(QLatin1String("parameterSizeB"));
    specs.activeParametersB = reader.optionalNumber(QLatin1String("activeParametersB"));
    specs.architecture = reader.optionalString(QLatin1String("architecture"));
    specs.quantizationDefault = reader.optionalString(QLatin1String("quantizationDefault"));
    // Read with `optionalStrings`, unlike the model's `aliases` and `tags`, so a missing list can
    // be told from an empty one. `quantizationDefault` is not checked against it.
    specs.quantizations = reader.optionalStrings(QLatin1String("quantizations"));
    // This and the next value are the thresholds of `ramFit`. They are fractional numbers, so a
    // minimum of 6.5 is possible and gives a derived recommendation of 9.75.
    specs.minRamGb = reader.optionalNumber(QLatin1String("minRamGb"));
    specs.recommendedRamGb = reader.optionalNumber(QLatin1String("recommendedRamGb"));
    specs.diskSizeGb = reader.optionalNumber(QLatin1String("diskSizeGb"));
    specs.kvCacheMbPer4k = reader.optionalInteger(QLatin1String("kvCacheMbPer4k"));
    specs.appleSiliconOptimized = reader.optionalFlag(QLatin1String("appleSiliconOptimized"));
    specs.ollamaTag = reader.optionalString(QLatin1String("ollamaTag"));
    specs.lmStudioId = reader.optionalString(QLatin1String("lmStudioId"));
    specs.mlxRepo = reader.optionalString(QLatin1String("mlxRepo"));
    specs.huggingFaceRepo = reader.optionalString(QLatin1String("huggingFaceRepo"));
    if (reader.failed())
        return std::nullopt;
    return specs;
}

// Writes the memory figures as they were read. The fallbacks of `ramFit` are worked out on each
// call and never stored, so they do not leak into the JSON.
QJsonObject ZidiAILocalModelSpecs::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("parameterSizeB"), parameterSizeB)
        .put(QLatin1String("activeParametersB"), activeParametersB)
        .put(QLatin1String("architecture"), architecture)
        .put(QLatin1String("quantizationDefault"), quantizationDefault)
        .put(QLatin1String("quantizations"), quantizations)
        .put(QLatin1String("minRamGb"), minRamGb)
        .put(QLatin1String("recommendedRamGb"), recommendedRamGb)
        .put(QLatin1String("diskSizeGb"), diskSizeGb)
        .put(QLatin1String("kvCacheMbPer4k"), kvCacheMbPer4k)
        .put(QLatin1String("appleSiliconOptimized"), appleSiliconOptimized)
        .put(QLatin1String("ollamaTag"), ollamaTag)
        .put(QLatin1String("lmStudioId"), lmStudioId)
        .put(QLatin1String("mlxRepo"), mlxRepo)
        .put(QLatin1String("huggingFaceRepo"), huggingFaceRepo)
        .object();
}

// Hashes the stored optionals, not the effective thresholds: a record without a minimum and one
// stating 8 get the same `ramFit` but are separate values.
size_t qHash(const ZidiAILocalModelSpecs &specs, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << specs.parameterSizeB;
    hash << specs.activeParametersB;
    hash << specs.architecture;
    hash << specs.quantizationDefault;
    hash << specs.quantizations;
    hash << specs.minRamGb;
    hash << specs.recommendedRamGb;
    hash << specs.diskSizeGb;
    hash << specs.kvCacheMbPer4k;
    hash << specs.appleSiliconOptimized;
    hash << specs.ollamaTag;
    hash << specs.lmStudioId;
    hash << specs.mlxRepo;
    hash << specs.huggingFaceRepo;
    return hash.value();
}

// Plain fields and nested records go through one reader, and the single check at the end decides
// for the whole model. No rule between fields is enforced here, for example that
// `defaultMaxOutputTokens` stays within `maxOutputTokens` or that `providerId` names a provider in
// the catalog.
std::optional<ZidiAIModelSpec> ZidiAIModelSpec::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelSpec model;
    // The id, `apiModelId` and the aliases are stored as written.
    // `ZidiAIModelCatalogDocument::model` lowercases them while comparing, but trims only its
    // query, so a stray space here makes an entry impossible to find by that name.
    model.id = reader.string(QLatin1String("id"));
    model.providerId = reader.string(QLatin1String("providerId"));
    model.apiModelId = reader.string(QLatin1String("apiModelId"));
    model.aliases = reader.strings(QLatin1String("aliases"));
    model.displayName = reader.string(QLatin1String("displayName"));
    model.family = reader.string(QLatin1String("family"));
    model.vendor = reader.string(QLatin1String("vendor"));
    model.tier = reader.string(QLatin1String("tier"));
    // Kept in its original case; `isLocal` and the deployment filter each ignore case when they
    // use it.
    model.deployment = reader.string(QLatin1String("deployment"));
    model.status = reader.string(QLatin1String("status"));
    model.releaseDate = reader.optionalString(QLatin1String("releaseDate"));
    model.knowledgeCutoff = reader.optionalString(QLatin1String("knowledgeCutoff"));
    model.license = reader.optionalString(QLatin1String("license"));
    model.contextWindow = reader.integer(QLatin1String("contextWindow"));
    model.maxOutputTokens = reader.integer(QLatin1String("maxOutputTokens"));
    model.defaultMaxOutputTokens = reader.integer(QLatin1String("defaultMaxOutputTokens"));
    // Read as a number and not an integer like the token limits above, since temperatures such as
    // 0.7 are fractional.
    model.defaultTemperature = reader.number(QLatin1String("defaultTemperature"));
    model.supportsTemperature = reader.flag(QLatin1String("supportsTemperature"));
    model.usesMaxCompletionTokens = reader.flag(QLatin1String("usesMaxCompletionTokens"));
    model.modalities = reader.record<ZidiAIModelModalities>(QLatin1String("modalities"));
    model.capabilities = reader.record<ZidiAIModelCapabilities>(QLatin1String("capabilities"));
    model.reasoningEffortLevels = reader.strings(QLatin1String("reasoningEffortLevels"));
    // This record and the next two may be absent, in contrast to `modalities` and `capabilities`,
    // so test each optional before using it.
    model.pricing = reader.optionalRecord<ZidiAIModelPricing>(QLatin1String("pricing"));
    model.performance = reader.optionalRecord<ZidiAIModelPerformance>(QLatin1String("performance"));
    model.localSpecs = reader.optionalRecord<ZidiAILocalModelSpecs>(QLatin1String("localSpecs"));
    // These labels keep their case, and that matters: `filteredModels` looks for an exact match,
    // so "Coding" is not found by "coding".
    model.recommendedFor = reader.strings(QLatin1String("recommendedFor"));
    model.tags = reader.strings(QLatin1String("tags"));
    model.sortOrder = reader.integer(QLatin1String("sortOrder"));
    // Both languages are kept, and the choice between them is left to `resolved` at display time.
    // A change of language therefore needs no new decoding.
    model.summary = reader.record<ZidiAILocalizedText>(QLatin1String("summary"));
    model.strengths = reader.record<ZidiAILocalizedList>(QLatin1String("strengths"));
    model.limitations = reader.record<ZidiAILocalizedList>(QLatin1String("limitations"));
    if (reader.failed())
        return std::nullopt;
    return model;
}

// A key missing here is lost when the catalog is written and read again, and a key spelled
// differently from the one in `fromJson` has the same effect. The nested records are passed whole,
// and the optional ones stay optional.
QJsonObject ZidiAIModelSpec::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("id"), id)
        .put(QLatin1String("providerId"), providerId)
        .put(QLatin1String("apiModelId"), apiModelId)
        .put(QLatin1String("aliases"), aliases)
        .put(QLatin1String("displayName"), displayName)
        .put(QLatin1String("family"), family)
        .put(QLatin1String("vendor"), vendor)
        .put(QLatin1String("tier"), tier)
        .put(QLatin1String("deployment"), deployment)
        .put(QLatin1String("status"), status)
        .put(QLatin1String("releaseDate"), releaseDate)
        .put(QLatin1String("knowledgeCutoff"), knowledgeCutoff)
        .put(QLatin1String("license"), license)
        .put(QLatin1String("contextWindow"), contextWindow)
        .put(QLatin1String("maxOutputTokens"), maxOutputTokens)
        .put(QLatin1String("defaultMaxOutputTokens"), defaultMaxOutputTokens)
        .put(QLatin1String("defaultTemperature"), defaultTemperature)
        .put(QLatin1String("supportsTemperature"), supportsTemperature)
        .put(QLatin1String("usesMaxCompletionTokens"), usesMaxCompletionTokens)
        .put(QLatin1String("modalities"), modalities)
        .put(QLatin1String("capabilities"), capabilities)
        .put(QLatin1String("reasoningEffortLevels"), reasoningEffortLevels)
        .put(QLatin1String("pricing"), pricing)
        .put(QLatin1String("performance"), performance)
        .put(QLatin1String("localSpecs"), localSpecs)
        .put(QLatin1String("recommendedFor"), recommendedFor)
        .put(QLatin1String("tags"), tags)
        .put(QLatin1String("sortOrder"), sortOrder)
        .put(QLatin1String("summary"), summary)
        .put(QLatin1String("strengths"), strengths)
        .put(QLatin1String("limitations"), limitations)
        .object();
}

// Covers the whole entry and not just the id, so two revisions of one model count as different
// keys. An entry used as a key must not be changed in place, because its hash would no longer
// match its position in the container.
size_t qHash(const ZidiAIModelSpec &model, size_t seed)
{
    ZidiAICatalogHash hash(seed);
    hash << model.id;
    hash << model.providerId;
    hash << model.apiModelId;
    hash << model.aliases;
    hash << model.displayName;
    hash << model.family;
    hash << model.vendor;
    hash << model.tier;
    hash << model.deployment;
    hash << model.status;
    hash << model.releaseDate;
    hash << model.knowledgeCutoff;
    hash << model.license;
    hash << model.contextWindow;
    hash << model.maxOutputTokens;
    hash << model.defaultMaxOutputTokens;
    hash << model.defaultTemperature;
    hash << model.supportsTemperature;
    hash << model.usesMaxCompletionTokens;
    hash << model.modalities;
    hash << model.capabilities;
    hash << model.reasoningEffortLevels;
    // The nested optionals are mixed in even when empty, so the sequence of steps is the same for
    // each model.
    hash << model.pricing;
    hash << model.performance;
    hash << model.localSpecs;
    hash << model.recommendedFor;
    hash << model.tags;
    hash << model.sortOrder;
    // The localized fields contribute both languages through their own members, not the text
    // picked by `resolved`, so the hash does not depend on the current language.
    hash << model.summary;
    hash << model.strengths;
    hash << model.limitations;
    return hash.value();
}
