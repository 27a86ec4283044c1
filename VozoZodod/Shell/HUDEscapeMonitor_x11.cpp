/*
 * Opens a private X connection, selects raw key presses on its root window and turns those with
 * Escape's keycode into a signal. start() builds the Connection locally and stores it only as its
 * last step, so a failed start leaves the monitor inactive. From then on the socket notifier wakes
 * readEvents() from the Qt event loop, until stop() or destruction drops the Connection.
 */
#include "VozoZodod/Shell/HUDEscapeMonitor.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

struct HUDEscapeMonitor::Connection
{
    Display *display = nullptr;
    int xiOpcode = 0;
    KeyCode escape = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier must go before XCloseDisplay() closes the descriptor it watches. Left to member
    // destruction, it would outlive the descriptor, because members are destroyed after this body
    // has run.
    ~Connection()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }
};

HUDEscapeMonitor::HUDEscapeMonitor(QObject *parent) : QObject(parent) {}

HUDEscapeMonitor::~HUDEscapeMonitor() = default;

bool HUDEscapeMonitor::isActive() const
{
    return m_connection != nullptr;
}

bool HUDEscapeMonitor::start()
{
    stop();
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return false;
    Display *dpy = connection->display;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &connection->xiOpcode, &event, &error)
        || XIQueryVersion(dpy, &major, &minor) != Success)
        return false;
    // Raw events carry keycodes, not keysyms, so Escape is translated once here for readEvents()
    // to compare.
    connection->escape = XKeysymToKeycode(dpy, XK_Escape);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof(mask)), mask};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &eventMask, 1);
    // Xlib buffers requests; without the flush the selection could stay unsent, and no event would
    // ever wake the notifier.
    XFlush(dpy);
    connection->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    connect(connection->notifier.get(), &QSocketNotifier::activated, this, &HUDEscapeMonitor::readEvents);
    m_connection = std::move(connection);
    return true;
}

void HUDEscapeMonitor::stop()
{
    // Closing the connection drops its selection on the server.
    m_connection.reset();
}

void HUDEscapeMonitor::readEvents()
{
    bool escapeSeen = false;
    Display *dpy = m_connection->display;
    // Drains the queue: events Xlib has already read no longer make the socket readable. Several
    // Escapes in one batch give one signal.
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        // XGetEventData() comes last so that a payload is claimed only for matching events; each
        // claimed one is freed below.
        if (cookie->type != GenericEvent || cookie->extension != m_connection->xiOpcode || !XGetEventData(dpy, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            if (raw->detail == m_connection->escape)
                escapeSeen = true;
        }
        XFreeEventData(dpy, cookie);
    }
    // The receiver may stop() this monitor; emit after the connection is read.
    if (escapeSeen)
        Q_EMIT escapePressed();
}
