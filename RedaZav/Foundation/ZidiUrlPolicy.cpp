/*
 * Decides from the scheme and host alone whether a URL is https or loopback http; port and path
 * play no part.
 */
#include "ZidiUrlPolicy.h"

#include <QHostAddress>
#include <QUrl>

namespace ZidiUrlPolicy {

bool isHttpsOrLoopback(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace ZidiUrlPolicy
