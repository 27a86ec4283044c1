#include "VozoZodod/Shell/ShellX11Window.h"

#include <QGuiApplication>
#include <QPoint>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *display()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display *dpy, const char *name)
{
    return XInternAtom(dpy, name, False);
}

// The child of the root window that holds `window`: the window manager's
// frame around it, or the window itself when it has none.
Window rootChildOf(Display *dpy, Window window)
{
    for (int depth = 0; depth < 16; ++depth) {
        Window root = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
    return None;
}

// Asks the window manager to change a mapped window's state: a client
// message to the root window (EWMH), from a normal application.
void askWindowManager(Display *dpy, Window window, Atom messageType, long first, long second, long third = 0)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = 1; // _NET_WM_STATE's source indication
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
}

} // namespace

namespace ShellX11Window {

void setSkipTaskbar(QWindow *window, bool skip)
{
    Display *dpy = display();
    if (!dpy || !window)
        return;
    const Window xid = window->winId();
    const Atom state = atom(dpy, "_NET_WM_STATE");
    const Atom wanted[2] = {atom(dpy, "_NET_WM_STATE_SKIP_TASKBAR"), atom(dpy, "_NET_WM_STATE_SKIP_PAGER")};
    if (window->isVisible()) {
        // _NET_WM_STATE_ADD / _REMOVE
        askWindowManager(dpy, xid, state, skip ? 1 : 0, static_cast<long>(wanted[0]), static_cast<long>(wanted[1]));
        return;
    }
    // Unmapped: edit the property; Qt keeps atoms it does not manage at map time.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QList<Atom> atoms;
    if (XGetWindowProperty(dpy, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && data && format == 32) {
        const auto *values = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    if (data)
        XFree(data);
    for (const Atom a : wanted) {
        atoms.removeAll(a);
        if (skip)
            atoms.append(a);
    }
    XChangeProperty(dpy, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(dpy);
}

void setOnAllDesktops(QWindow *window)
{
    Display *dpy = display();
    if (!dpy || !window)
        return;
    const long everyDesktop = 0xFFFFFFFF;
    const Atom desktop = atom(dpy, "_NET_WM_DESKTOP");
    XChangeProperty(dpy, window->winId(), desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&everyDesktop), 1);
    XFlush(dpy);
    // Some window managers (xfwm4) read that value at the map as a desktop
    // past their last one, and put the window on their last workspace,
    // where it never shows: a shown window asks as well, which they take.
    if (window->isVisible())
        askWindowManager(dpy, window->winId(), desktop, everyDesktop, 1);
}

bool hasCompositor()
{
    Display *dpy = display();
    if (!dpy)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, atom(dpy, name.constData())) != None;
}

QWindow *ownWindowShownAt(const QPoint &globalPosition)
{
    Display *dpy = display();
    if (!dpy)
        return nullptr;
    const Window root = DefaultRootWindow(dpy);
    const qreal ratio = qGuiApp->devicePixelRatio();
    int x = 0;
    int y = 0;
    Window shown = None;
    // The root's topmost mapped child there, in the server's stacking order.
    if (!XTranslateCoordinates(dpy, root, root, int(globalPosition.x() * ratio), int(globalPosition.y() * ratio), &x, &y,
                               &shown)
        || shown == None)
        return nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle() && rootChildOf(dpy, window->winId()) == shown)
            return window;
    }
    return nullptr;
}

} // namespace ShellX11Window
