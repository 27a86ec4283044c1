#pragma once

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QString>

#include <optional>

// How well a model fits this machine's memory; `cloud` for a model that does
// not run here. Raw values are the case names.
enum class ZidiAIRamFit : unsigned char { comfortable, tight, exceeds, cloud };

template <>
struct ZidiEnumTable::TableOf<ZidiAIRamFit>
{
    struct Row
    {
        ZidiAIRamFit kind;
        const char *rawValue;
    };
    static constexpr Row rows[] = {
        {ZidiAIRamFit::comfortable, "comfortable"},
        {ZidiAIRamFit::tight, "tight"},
        {ZidiAIRamFit::exceeds, "exceeds"},
        {ZidiAIRamFit::cloud, "cloud"},
    };
};

namespace ZidiAIRamFits {
inline QString rawValue(ZidiAIRamFit fit) { return QLatin1String(ZidiEnumTable::row(fit).rawValue); }
// Exact, case-sensitive; any other text gives no value.
inline std::optional<ZidiAIRamFit> fromRawValue(QStringView raw) { return ZidiEnumTable::fromRawValue<ZidiAIRamFit>(raw); }
} // namespace ZidiAIRamFits
