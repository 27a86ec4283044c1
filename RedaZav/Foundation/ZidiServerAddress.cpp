/*
 * Compares server origins and picks a server's base address from several sources. resolve() passes
 * each candidate through cleanedBase(), so one made only of spaces and slashes counts as absent
 * and the next source is tried.
 */
#include "ZidiServerAddress.h"

#include "RedaZav/Foundation/ZidiSettings.h"


namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

} // namespace

namespace ZidiServerAddress {

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    return a.isValid() && b.isValid() && scheme == b.scheme().toLower()
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

QString withoutSlashesAtEnds(const QString &value)
{
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && value.at(start) == u'/')
        ++start;
    // Stopping at `start` keeps the length from going negative: "///" yields an empty string.
    while (end > start && value.at(end - 1) == u'/')
        --end;
    return value.mid(start, end - start);
}

std::optional<QString> cleanedBase(const QString &value)
{
    // The second trim removes space that the slashes enclosed: "/ host /" becomes "host".
    const QString cleaned = withoutSlashesAtEnds(value.trimmed()).trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

QString resolve(const std::optional<QString> &override, const QString &environmentVariable, const QString &settingsKey,
                const QString &fallback)
{
    if (override) {
        if (auto base = cleanedBase(*override))
            return *base;
    }
    if (auto base = cleanedBase(qEnvironmentVariable(environmentVariable.toLocal8Bit().constData())))
        return *base;
    const QVariant stored = ZidiSettings::open()->value(settingsKey);
    // A stored value of another type is passed over, not converted to text.
    if (stored.typeId() == QMetaType::QString) {
        if (auto base = cleanedBase(stored.toString()))
            return *base;
    }
    return fallback;
}

} // namespace ZidiServerAddress
