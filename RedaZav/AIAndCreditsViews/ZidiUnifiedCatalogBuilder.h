#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiUnifiedModelRowItem.h"
#include "RedaZav/AIModelCatalog/ZidiAIDiscoveredLocalModel.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>

// Merges the three credits-managed models, the installed local models the
// catalog doesn't know and the catalog's models into one sorted list. Pure;
// GUI thread (the sort uses the current locale's collation).
namespace ZidiUnifiedCatalogBuilder {

// Reads the installed memory once.
QList<ZidiUnifiedModelRowItem> buildRows(const ZidiAIModelCatalogDocument &document,
                                         const QList<ZidiAIDiscoveredLocalModel> &discoveredLocal, ZidiLanguage language);
QList<ZidiUnifiedModelRowItem> buildRows(const ZidiAIModelCatalogDocument &document,
                                         const QList<ZidiAIDiscoveredLocalModel> &discoveredLocal, ZidiLanguage language,
                                         double hostRamGB);

} // namespace ZidiUnifiedCatalogBuilder
