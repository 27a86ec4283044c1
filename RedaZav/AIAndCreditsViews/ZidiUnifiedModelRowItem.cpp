/*
 * Decides whether a model row shows under the chosen filter category and search text. matches()
 * asks inCategory() first and looks through the row's texts only when that holds, so both
 * conditions must be met.
 */
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedModelRowItem.h"

bool ZidiUnifiedModelRowItem::inCategory(ZidiAIModelFilterCategory category) const
{
    switch (category) {
    case ZidiAIModelFilterCategory::all:
        return true;
    case ZidiAIModelFilterCategory::zezuvadEd:
        return isZezuvadEdManaged;
    case ZidiAIModelFilterCategory::cloud:
        return !isLocal;
    case ZidiAIModelFilterCategory::local:
        return isLocal;
    case ZidiAIModelFilterCategory::installed:
        return isInstalledLocally;
    case ZidiAIModelFilterCategory::reasoning:
        return supportsReasoning;
    case ZidiAIModelFilterCategory::vision:
        return supportsVision;
    }
    // A category value without a case above matches no row.
    return false;
}

bool ZidiUnifiedModelRowItem::matches(ZidiAIModelFilterCategory category, const QString &query) const
{
    if (!inCategory(category))
        return false;
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return true;
    // No lower-cased copy of every text on every keystroke.
    const auto has = [&needle](const QString &text) { return text.contains(needle, Qt::CaseInsensitive); };
    if (has(displayName) || has(apiModelId) || has(vendor) || has(providerId) || has(summaryText))
        return true;
    // Each tag is tested on its own, so a query can't match across two: the tags "fast" and "code"
    // don't satisfy "fast code".
    for (const QString &tag : tags) {
        if (has(tag))
            return true;
    }
    return false;
}
