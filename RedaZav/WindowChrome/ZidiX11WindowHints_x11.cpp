/*
 * Talks to the X server over the connection Qt already holds, to pin a window to all desktops and
 * to ask whether a compositor runs. Both calls give up quietly when there is no X11 connection.
 * Names are turned into atoms on the way, and each such lookup waits for a server reply.
 */
#include "ZidiX11WindowHints_p.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // The reply is malloc'ed by xcb and belongs to the caller. It is null on failure, which
    // becomes XCB_ATOM_NONE; free accepts that null.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

namespace ZidiX11WindowHints {

void setOnAllDesktops(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // Before mapping the property is enough; a mapped window needs the
    // message to the root window (EWMH).
    const xcb_window_t id = xcb_window_t(window->winId());
    // EWMH reserves the value with all 32 bits set for "on all desktops"; it is not a desktop
    // index.
    const quint32 all = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &all);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screens.rem) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(c, "_NET_WM_DESKTOP");
        event.data.data32[0] = all;
        event.data.data32[1] = 2;
        xcb_send_event(c, 0, screens.data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    // xcb only queues requests, so without the flush they could sit in the buffer until something
    // else sends them.
    xcb_flush(c);
}

bool hasCompositingManager()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // Our windows live on the display's default screen.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name)), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace ZidiX11WindowHints
