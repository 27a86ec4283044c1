#pragma once

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// The filter chips above the all-models list of the AI settings card.
enum class ZidiAIModelFilterCategory : unsigned char { all, zezuvadEd, cloud, local, installed, reasoning, vision };

template <>
struct ZidiEnumTable::TableOf<ZidiAIModelFilterCategory>
{
    struct Row
    {
        ZidiAIModelFilterCategory kind;
        const char *rawValue;
        const char *english;
        const char *turkish;
    };
    static constexpr Row rows[] = {
        {ZidiAIModelFilterCategory::all, "all", "All", "Tümü"},
        {ZidiAIModelFilterCategory::zezuvadEd, "zezuvadEd", "ZezuvadEd", "ZezuvadEd"},
        {ZidiAIModelFilterCategory::cloud, "cloud", "Cloud", "Bulut"},
        {ZidiAIModelFilterCategory::local, "local", "Local", "Yerel"},
        {ZidiAIModelFilterCategory::installed, "installed", "Installed", "Yüklü"},
        {ZidiAIModelFilterCategory::reasoning, "reasoning", "Reasoning", "Akıl Yürütme"},
        {ZidiAIModelFilterCategory::vision, "vision", "Vision", "Görsel"},
    };
};

namespace ZidiAIModelFilterCategories {

QList<ZidiAIModelFilterCategory> allCases();
QString rawValue(ZidiAIModelFilterCategory category);
// Case-sensitive: "All" is not a category.
std::optional<ZidiAIModelFilterCategory> fromRawValue(QStringView raw);
// The chip title; the brand name is the same in every language.
QString title(ZidiAIModelFilterCategory category, ZidiLanguage language);

} // namespace ZidiAIModelFilterCategories
