/*
 * Chooses the version and build texts, falling back separately for each, and formats them for
 * display.
 */
#include "ZidiAppVersion.h"

#include "ZidiBuildInfo.h"

namespace {

QString trimmedTextOr(const QVariant &value, const QString &fallback)
{
    // The type must already be QString: a build number held as the integer 27 is not converted but
    // replaced by the fallback.
    if (value.typeId() != QMetaType::QString)
        return fallback;
    // " 1.4.0 " becomes "1.4.0", while a text of blanks alone gives the fallback, itself
    // untrimmed.
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? fallback : text;
}

} // namespace

QString ZidiAppVersion::tag() const
{
    return u'v' + shortVersion;
}

QString ZidiAppVersion::detailedDisplay() const
{
    return u'v' + shortVersion + QStringLiteral(" (") + buildNumber + u')';
}

std::optional<ZidiSemVer> ZidiAppVersion::semVer() const
{
    return ZidiSemVer::fromString(shortVersion);
}

ZidiAppVersion ZidiAppVersion::current(const QString &fallbackVersion, const QString &fallbackBuild)
{
    // QStringLiteral needs both macros to expand to string literals, not bare numbers.
    return resolve(QVariant(QStringLiteral(ZIDI_APP_VERSION)), QVariant(QStringLiteral(ZIDI_APP_BUILD)),
                   fallbackVersion, fallbackBuild);
}

ZidiAppVersion ZidiAppVersion::resolve(const QVariant &shortVersion, const QVariant &buildNumber,
                                       const QString &fallbackVersion, const QString &fallbackBuild)
{
    return {trimmedTextOr(shortVersion, fallbackVersion), trimmedTextOr(buildNumber, fallbackBuild)};
}
