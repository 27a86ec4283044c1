/*
 * Builds the model list in three passes: the built-in managed models, the discovered local models
 * without a catalog match, then the catalog's own models. The passes share a set of lower-case
 * keys, so a model that already has a row is skipped later; their order therefore decides which
 * source wins. Discovered models are also indexed up front, which lets the catalog pass mark its
 * rows as installed. Each row gets a numeric priority from its group, and a final sort orders by
 * that number and then by name.
 */
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedCatalogBuilder.h"

#include "RedaZav/AIModelCatalog/ZidiHostMemory.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Built-in data for one managed model. The context size, vision and reasoning values are fallbacks
// that managedRow() uses when the catalog has no entry; name, summaries, tags and order come from
// here in either case.
struct ManagedModel
{
    QString apiId;
    QString name;
    bool autoRouter;
    qint64 ctx;
    bool vision;
    bool reasoning;
    QString summaryEN;
    QString summaryTR;
    QStringList tags;
    qint64 order;
};

// Only the auto router's name is resolved here; both summaries travel along and managedRow() picks
// one. The order values 0 to 2 become sort priorities unchanged, below the 10 where discovered
// models start.
QList<ManagedModel> managedModels(ZidiLanguage language)
{
    return {
        {QStringLiteral("zezuvaded-auto"),
         zidiText(QStringLiteral("ZezuvadEd Auto (Smart Cost Router)"),
                  QStringLiteral("ZezuvadEd Auto (Akıllı Maliyet Yönlendirici)"), language),
         true, 200000, true, true,
         QStringLiteral("Automatically routes each prompt to the best price/quality model on your shared ZezuvadEd Credits."),
         QStringLiteral("Her istemi görev zorluğuna göre en verimli fiyat/kalite modeline otomatik yönlendirir."),
         {QStringLiteral("zezuvaded"), QStringLiteral("auto"), QStringLiteral("router"), QStringLiteral("smart"),
          QStringLiteral("credits"), QStringLiteral("recommended")},
         0},
        {QStringLiteral("zezuvaded-agent-pro"), QStringLiteral("ZezuvadEd Agent Pro"), false, 200000, true, true,
         QStringLiteral("High-capability managed model for complex reasoning, coding, and multi-step agent tasks."),
         QStringLiteral("Karmaşık akıl yürütme, kodlama ve çok adımlı ajan görevleri için üst seviye yönetilen model."),
         {QStringLiteral("zezuvaded"), QStringLiteral("agent"), QStringLiteral("pro"), QStringLiteral("coding"),
          QStringLiteral("vision"), QStringLiteral("tools")},
         1},
        {QStringLiteral("zezuvaded-doc-fast"), QStringLiteral("ZezuvadEd Doc Fast"), false, 128000, true, false,
         QStringLiteral("Ultra-fast, low-cost managed model tuned for summaries, translations, email drafts, and documents."),
         QStringLiteral("Özetleme, çeviri, e-posta taslakları ve belge iş akışları için çok hızlı ve ekonomik yönetilen model."),
         {QStringLiteral("zezuvaded"), QStringLiteral("fast"), QStringLiteral("doc"), QStringLiteral("summary"),
          QStringLiteral("cheap")},
         2},
    };
}

// Catalogs carry small sort orders; a hostile one must not wrap a row from the
// top of the list to the bottom.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // limit was passed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the
    // minimum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Lower-cases both parts so that sources differing only in case meet: "Ollama" and "Llama3:8B"
// give "ollama:llama3:8b". The index and the duplicate check must both use this form.
QString lowerKey(const QString &providerId, const QString &apiModelId)
{
    return providerId.toLower() + QLatin1Char(':') + apiModelId.toLower();
}

ZidiUnifiedModelRowItem managedRow(const ManagedModel &entry, const std::optional<ZidiAIModelSpec> &spec,
                                   ZidiLanguage language)
{
    ZidiUnifiedModelRowItem row;
    row.id = QStringLiteral("zezuvaded/") + entry.apiId;
    row.apiModelId = entry.apiId;
    row.displayName = entry.name;
    row.providerId = QStringLiteral("zezuvaded");
    row.vendor = QStringLiteral("ZezuvadEd");
    row.isZezuvadEdManaged = true;
    row.isManagedAutoRouter = entry.autoRouter;
    row.contextWindow = spec ? spec->contextWindow : entry.ctx;
    // The auto router's row keeps its default pricing even when the catalog has an entry for it,
    // since it hands prompts to other models.
    if (!entry.autoRouter && spec)
        row.pricing = spec->pricing;
    row.ramFit = ZidiAIRamFit::cloud;
    row.supportsVision = spec ? spec->capabilities.vision : entry.vision;
    row.supportsReasoning = spec ? spec->capabilities.reasoning : entry.reasoning;
    row.supportsTools = spec ? spec->capabilities.toolCalling : true;
    row.summaryText = zidiText(entry.summaryEN, entry.summaryTR, language);
    row.tags = entry.tags;
    row.sortPriority = entry.order;
    return row;
}

// Makes a row for an installed model from the discovery data alone. Any provider other than the
// exact id "ollama" is labelled LM Studio, and the memory fit is set to comfortable without
// looking at the host's memory.
ZidiUnifiedModelRowItem discoveredRow(const ZidiAIDiscoveredLocalModel &model, qint64 position, ZidiLanguage language)
{
    const bool ollama = model.providerId == QLatin1String("ollama");
    ZidiUnifiedModelRowItem row;
    row.id = model.id;
    row.apiModelId = model.apiModelId;
    row.displayName = model.displayName;
    row.providerId = model.providerId;
    row.vendor = ollama ? QStringLiteral("Ollama") : QStringLiteral("LM Studio");
    row.isLocal = true;
    row.isInstalledLocally = true;
    row.localSizeBytes = model.sizeBytes;
    row.ramFit = ZidiAIRamFit::comfortable;
    row.supportsTools = true;
    row.summaryText = zidiText(QStringLiteral("Installed locally on this computer (") + model.providerId
                                   + QStringLiteral("). 100% offline."),
                               QStringLiteral("Bu bilgisayarda yerel olarak kurulu (") + model.providerId
                                   + QStringLiteral("). %100 çevrimdışı."),
                               language);
    row.tags = {QStringLiteral("local"), QStringLiteral("installed"), model.providerId};
    // The position is the index in the whole discovered list, including models that got no row
    // here, so priorities may have gaps but keep the discovery order: index 3 gives 13.
    row.sortPriority = saturatingAdd(10, position);
    if (ollama)
        row.ollamaTag = model.apiModelId;
    return row;
}

// Makes a row from a catalog entry; `hit` is the matching installed model, or null when there is
// none. It decides only the installed flag and the size on disk, while the rest comes from the
// entry, the language and the host memory.
ZidiUnifiedModelRowItem catalogRow(const ZidiAIModelSpec &spec, const ZidiAIDiscoveredLocalModel *hit, qint64 base,
                                   ZidiLanguage language, double hostRamGB)
{
    ZidiUnifiedModelRowItem row;
    row.id = spec.id;
    row.apiModelId = spec.apiModelId;
    row.displayName = spec.displayName;
    row.providerId = spec.providerId;
    row.vendor = spec.vendor;
    row.isZezuvadEdManaged = spec.providerId.compare(QLatin1String("zezuvaded"), Qt::CaseInsensitive) == 0;
    row.isLocal = spec.deployment.toLower() == QLatin1String("local");
    row.isInstalledLocally = hit != nullptr;
    row.contextWindow = spec.contextWindow;
    row.pricing = spec.pricing;
    if (spec.localSpecs) {
        row.minRamGb = spec.localSpecs->minRamGb;
        row.recommendedRamGb = spec.localSpecs->recommendedRamGb;
        row.ollamaTag = spec.localSpecs->ollamaTag;
    }
    if (hit)
        row.localSizeBytes = hit->sizeBytes;
    row.ramFit = spec.ramFit(hostRamGB);
    row.supportsVision = spec.capabilities.vision;
    row.supportsReasoning = spec.capabilities.reasoning;
    row.supportsTools = spec.capabilities.toolCalling;
    row.summaryText = spec.summary.resolved(language);
    row.tags = spec.tags;
    // The family is added as one more tag on the row's own list; the catalog entry is const and
    // stays as it was.
    row.tags.append(spec.family);
    row.sortPriority = saturatingAdd(base, spec.sortOrder);
    return row;
}

} // namespace

namespace ZidiUnifiedCatalogBuilder {

QList<ZidiUnifiedModelRowItem> buildRows(const ZidiAIModelCatalogDocument &document,
                                         const QList<ZidiAIDiscoveredLocalModel> &discoveredLocal, ZidiLanguage language)
{
    // The memory is read here and passed on, so the other overload works from the value it is
    // given.
    return buildRows(document, discoveredLocal, language, ZidiHostMemory::installedGiB());
}

QList<ZidiUnifiedModelRowItem> buildRows(const ZidiAIModelCatalogDocument &document,
                                         const QList<ZidiAIDiscoveredLocalModel> &discoveredLocal, ZidiLanguage language,
                                         double hostRamGB)
{
    QList<ZidiUnifiedModelRowItem> rows;
    // An upper bound: three managed rows plus one for each discovered and each catalog model,
    // before duplicates are dropped.
    rows.reserve(3 + discoveredLocal.size() + document.models.size());
    QSet<QString> seen;
    // Checks and records a key in one step: true for the first caller with that key, false for
    // later ones.
    const auto insertNew = [&seen](const QString &key) {
        if (seen.contains(key))
            return false;
        seen.insert(key);
        return true;
    };

    for (const ManagedModel &entry : managedModels(language)) {
        rows.append(managedRow(entry, document.model(entry.apiId), language));
        // The bare id is what the catalog pass looks up to skip its own entry for this model,
        // whose values managedRow() has already taken in.
        seen.insert(entry.apiId.toLower());
        seen.insert(QStringLiteral("zezuvaded/") + entry.apiId.toLower());
    }

    // Both indexes hold pointers into discoveredLocal, which must stay unchanged while they are in
    // use. Inserting an existing key replaces its value, so the last discovered model with that
    // key wins.
    QHash<QString, const ZidiAIDiscoveredLocalModel *> byCatalogId;
    QHash<QString, const ZidiAIDiscoveredLocalModel *> byKey;
    for (const ZidiAIDiscoveredLocalModel &model : discoveredLocal) {
        if (model.catalogMatch)
            byCatalogId.insert(model.catalogMatch->id.toLower(), &model);
        byKey.insert(lowerKey(model.providerId, model.apiModelId), &model);
        // The bare model id is indexed too, because a catalog entry's Ollama tag carries no
        // provider.
        byKey.insert(model.apiModelId.toLower(), &model);
    }

    for (qsizetype i = 0; i < discoveredLocal.size(); ++i) {
        const ZidiAIDiscoveredLocalModel &model = discoveredLocal.at(i);
        // The match test must come first. A matched model is left to the catalog pass, and
        // recording its key here would make that pass skip a catalog entry with the same key, so
        // the model could end up without a row.
        if (model.catalogMatch || !insertNew(lowerKey(model.providerId, model.apiModelId)))
            continue;
        rows.append(discoveredRow(model, i, language));
    }

    for (const ZidiAIModelSpec &spec : document.models) {
        if (spec.providerId.compare(QLatin1String("zezuvaded"), Qt::CaseInsensitive) == 0
            && seen.contains(spec.apiModelId.toLower()))
            continue;
        const QString key = lowerKey(spec.providerId, spec.apiModelId);
        // The first catalog entry with a given key wins, and an entry whose key a discovered row
        // has already taken is dropped.
        if (!insertNew(key))
            continue;
        // Looks for the installed copy from the most to the least specific clue: catalog id, then
        // provider and model id, then the Ollama tag. A missing key yields a null pointer, which
        // leads on to the next lookup.
        const ZidiAIDiscoveredLocalModel *hit = byCatalogId.value(spec.id.toLower());
        if (!hit)
            hit = byKey.value(key);
        if (!hit && spec.localSpecs && spec.localSpecs->ollamaTag)
            hit = byKey.value(spec.localSpecs->ollamaTag->toLower());
        // Being installed is tested before the deployment, so an installed local model starts at
        // 20 rather than 200. With a sort order of 5 the priority is 25 when installed, 105 for a
        // model that is not local and 205 for a local one not installed.
        const qint64 base = hit ? 20 : spec.deployment.toLower() == QLatin1String("local") ? 200 : 100;
        rows.append(catalogRow(spec, hit, base, language, hostRamGB));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Groups can overlap: a discovered model at index 10 and an installed catalog model with sort
    // order 0 both have priority 20, and then the name decides. Names that compare equal keep the
    // order in which the passes added them.
    std::stable_sort(rows.begin(), rows.end(), [&collator](const ZidiUnifiedModelRowItem &a, const ZidiUnifiedModelRowItem &b) {
        if (a.sortPriority != b.sortPriority)
            return a.sortPriority < b.sortPriority;
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    return rows;
}

} // namespace ZidiUnifiedCatalogBuilder
