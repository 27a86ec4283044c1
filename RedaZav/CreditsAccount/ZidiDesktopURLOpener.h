#pragma once

class QUrl;

// Pages of the credits account in the desktop's default browser.
namespace ZidiDesktopURLOpener {

// Opens `url` with the desktop's handler. GUI thread.
void open(const QUrl &url);
// Makes open() the default opener of every credits store (once at start-up,
// before the first page opens; calling it again does no harm).
void install();

} // namespace ZidiDesktopURLOpener
