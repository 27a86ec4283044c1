/*
 * Translates log levels to and from text through one table, so the stored form and the label of a
 * level stay together in its row.
 */
#include "ZidiLogLevel.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

namespace {

struct LevelRow
{
    ZidiLogLevel kind;
    const char *rawValue;
    const char *label;
};

// Log entries store the middle column: change a raw value and fromRawValue no longer recognises
// entries written with the old one.
constexpr LevelRow levelTable[] = {
    {ZidiLogLevel::Debug, "debug", "DEBUG"},
    {ZidiLogLevel::Info, "info", "INFO"},
    {ZidiLogLevel::Warn, "warn", "WARN"},
    {ZidiLogLevel::Error, "error", "ERROR"},
};

} // namespace

namespace ZidiLogLevels {

QList<ZidiLogLevel> allCases()
{
    return ZidiEnumTable::allCases(levelTable);
}

QString rawValue(ZidiLogLevel level)
{
    return QLatin1String(ZidiEnumTable::row(levelTable, level).rawValue);
}

std::optional<ZidiLogLevel> fromRawValue(QStringView text)
{
    return ZidiEnumTable::fromRawValue(levelTable, text);
}

QString label(ZidiLogLevel level)
{
    return QLatin1String(ZidiEnumTable::row(levelTable, level).label);
}

} // namespace ZidiLogLevels
