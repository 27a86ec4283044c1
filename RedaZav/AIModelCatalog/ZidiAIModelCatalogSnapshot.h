#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIDiscoveredLocalModel.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelSyncMeta.h"

#include <QList>

// The catalog, its provenance and the local models found, as one value.
struct ZidiAIModelCatalogSnapshot
{
    ZidiAIModelCatalogDocument document;
    ZidiAIModelSyncMeta meta;
    QList<ZidiAIDiscoveredLocalModel> discoveredLocalModels;

    friend bool operator==(const ZidiAIModelCatalogSnapshot &, const ZidiAIModelCatalogSnapshot &) = default;
};
