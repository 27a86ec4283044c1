#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiUnifiedModelRowItem.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules that turn a unified row into an AI configuration and compare one
// with it, and the derived texts of the model lists. Pure; GUI thread.
namespace ZidiAIModelSelection {

enum class QuickPick : unsigned char { autoPick, fastEconomical, mostCapable, freeLocal };

// The configuration's model (trimmed, any case) names the row's id, API
// model id or Ollama tag.
bool isRowSelected(const ZidiUnifiedModelRowItem &row, const ZidiAIConfig &config);
// The first selected row's name; else the stored model; else "ZezuvadEd Auto".
QString activeModelLabel(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config);
// The first row matching the earliest candidate (by id or API model id, any case).
std::optional<ZidiUnifiedModelRowItem> rowForCandidates(const QList<ZidiUnifiedModelRowItem> &rows,
                                                        const QStringList &candidates);
// The row a quick pick tile stands for, or nothing (the tile is hidden).
std::optional<ZidiUnifiedModelRowItem> quickPickRow(QuickPick pick, const QList<ZidiUnifiedModelRowItem> &rows);

// The configuration a tap on the row writes. `gatewayURL` is the credits
// gateway's base without a trailing slash. A catalog provider whose base
// address is neither https nor loopback http counts as absent: an own key
// must not be steered to a plain-text or unknown server by a catalog entry.
ZidiAIConfig configForRow(const ZidiUnifiedModelRowItem &row, const ZidiAIConfig &current,
                          const ZidiAIModelCatalogDocument &document, const QString &gatewayURL);

// "Free · Local", "Economical", … in `language`.
QString priceLabel(const ZidiUnifiedModelRowItem &row, ZidiLanguage language);
// "8+ GB RAM" (halves away from zero), nothing for a missing, non-positive,
// non-finite or huge minimum.
std::optional<QString> ramChipText(const ZidiUnifiedModelRowItem &row);

} // namespace ZidiAIModelSelection
