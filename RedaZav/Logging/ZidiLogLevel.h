#pragma once

#include <QList>
#include <QString>

#include <optional>

// Severity of a log entry; the enumerators are in severity order, so the
// built-in comparisons compare severity.
enum class ZidiLogLevel { Debug, Info, Warn, Error };

namespace ZidiLogLevels {

// All levels, least severe first.
QList<ZidiLogLevel> allCases();
// "debug", "info", "warn", "error": the form stored in log files.
QString rawValue(ZidiLogLevel level);
// Exact raw value only; anything else is no level.
std::optional<ZidiLogLevel> fromRawValue(QStringView text);
// The raw value in upper case ("WARN").
QString label(ZidiLogLevel level);

} // namespace ZidiLogLevels
