#pragma once

#include <QList>
#include <QUrl>

// What an application of the suite does at the edges of its run. The launcher
// calls these on the GUI thread: finished launching once the event loop
// runs; URLs and reopen requests as they arrive (also from a second launch
// of the application); will terminate just before the loop ends.
class ZidiApplicationDelegate
{
public:
    virtual ~ZidiApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() {}
    virtual void applicationOpenUrls(const QList<QUrl> &urls) { Q_UNUSED(urls) }
    // The user launched the application again. Returns whether the request
    // was handled.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows)
    {
        Q_UNUSED(hasVisibleWindows)
        return true;
    }
    virtual void applicationWillTerminate() {}
};
