/*
 * Hands account page links to the desktop's browser, by registering a plain function as the
 * credits store's opener.
 */
#include "ZidiDesktopURLOpener.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

#include <QDesktopServices>
#include <QUrl>

namespace ZidiDesktopURLOpener {

void open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void install()
{
    ZidiCreditsAccountStore::setDefaultURLOpener(&open);
}

} // namespace ZidiDesktopURLOpener
