#include "ZidiLogLevel.h"

namespace ZidiLogLevels {

QList<ZidiLogLevel> allCases()
{
    return {ZidiLogLevel::Debug, ZidiLogLevel::Info, ZidiLogLevel::Warn, ZidiLogLevel::Error};
}

QString rawValue(ZidiLogLevel level)
{
    switch (level) {
    case ZidiLogLevel::Debug:
        return QStringLiteral("debug");
    case ZidiLogLevel::Info:
        return QStringLiteral("info");
    case ZidiLogLevel::Warn:
        return QStringLiteral("warn");
    case ZidiLogLevel::Error:
        return QStringLiteral("error");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ZidiLogLevel> fromRawValue(QStringView text)
{
    for (const ZidiLogLevel level : allCases()) {
        if (text == rawValue(level))
            return level;
    }
    return std::nullopt;
}

QString label(ZidiLogLevel level)
{
    return rawValue(level).toUpper();
}

} // namespace ZidiLogLevels
