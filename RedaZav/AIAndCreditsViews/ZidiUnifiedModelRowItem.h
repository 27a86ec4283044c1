#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiAIModelFilterCategory.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelEntry.h"

#include <QString>
#include <QStringList>

#include <optional>

// One row of the AI settings card's model lists: a credits-managed model, a
// catalog model or an installed local model the catalog doesn't know. Built
// afresh on each rebuild of the card by ZidiUnifiedCatalogBuilder.
struct ZidiUnifiedModelRowItem
{
    QString id;
    QString apiModelId;
    QString displayName;
    QString providerId;
    QString vendor;
    bool isZezuvadEdManaged = false;
    bool isManagedAutoRouter = false;
    bool isLocal = false;
    bool isInstalledLocally = false;
    qint64 contextWindow = 0;
    std::optional<ZidiAIModelPricing> pricing;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<qint64> localSizeBytes;
    ZidiAIRamFit ramFit = ZidiAIRamFit::cloud;
    bool supportsVision = false;
    bool supportsReasoning = false;
    bool supportsTools = false;
    QString summaryText;
    QStringList tags;
    qint64 sortPriority = 0;
    std::optional<QString> ollamaTag;

    // The category test, then the trimmed, lower-cased query as a substring of
    // the row's texts; an empty query matches every row of the category.
    bool matches(ZidiAIModelFilterCategory category, const QString &query) const;
    bool inCategory(ZidiAIModelFilterCategory category) const;

    friend bool operator==(const ZidiUnifiedModelRowItem &, const ZidiUnifiedModelRowItem &) = default;
};
