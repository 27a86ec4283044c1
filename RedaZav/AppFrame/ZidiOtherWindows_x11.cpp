/*
 * Minimizes other programs' windows on the current X11 desktop and brings them back later, by
 * talking to the window manager through root window properties and messages. hideOthers() asks
 * isSupported() first, walks the manager's client list and records in m_hidden each window it
 * sends a request for. showAll() maps the recorded windows that are still clients, then drops the
 * whole record. Each property or atom lookup waits for the server, and a failed one yields an
 * empty list or a none atom.
 */
#include "ZidiOtherWindows.h"

#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr quint32 iconicState = 3;
constexpr quint32 allDesktops = 0xFFFFFFFF;

xcb_connection_t *connection()
{
    // Null when there is no application object or Qt runs on another platform, such as Wayland;
    // isSupported() then answers false.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : XCB_NONE;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The 32-bit values of a window property (atoms, windows, cardinals).
QList<quint32> property32(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name)
{
    QList<quint32> values;
    // The limit of 4096 counts 32-bit units, while the value length comes back in bytes: 12 bytes
    // are 3 values. A null reply, as for a window closed in the meantime, gives an empty list.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

void sendToRoot(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<quint32> data)
{
    // Zeroed, so data words not given go out as 0. The event has room for five, so `data` must not
    // be longer.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (const quint32 value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

QSet<quint32> ownWindows()
{
    QSet<quint32> own;
    // winId() would create a native window where none exists yet, so windows without a handle are
    // passed over.
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->handle())
            own.insert(quint32(window->winId()));
    return own;
}

} // namespace

bool ZidiOtherWindows::isSupported()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_window_t root = rootOf(c);
    if (property32(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK")).isEmpty())
        return false;
    const QList<quint32> supported = property32(c, root, atom(c, "_NET_SUPPORTED"));
    return supported.contains(atom(c, "_NET_CLIENT_LIST"));
}

int ZidiOtherWindows::hideOthers()
{
    if (!isSupported())
        return 0;
    xcb_connection_t *c = connection();
    const xcb_window_t root = rootOf(c);
    const QList<quint32> current = property32(c, root, atom(c, "_NET_CURRENT_DESKTOP"));
    const quint32 desktop = current.isEmpty() ? 0 : current.first();
    const xcb_atom_t wmDesktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    const xcb_atom_t wmType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t typeNormal = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t stateHidden = atom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    const QSet<quint32> own = ownWindows();
    const quint32 pid = quint32(::getpid());

    int hidden = 0;
    for (const quint32 window : property32(c, root, atom(c, "_NET_CLIENT_LIST"))) {
        // The set catches own windows that carry no process id; the id catches windows of this
        // process that Qt does not list.
        if (own.contains(window) || property32(c, window, wmPid).value(0, 0) == pid)
            continue;
        // A window without a type counts as normal; otherwise its first type decides.
        const QList<quint32> types = property32(c, window, wmType);
        if (!types.isEmpty() && types.first() != typeNormal)
            continue;
        // With desktop 1 current, windows on 1, on all desktops or with no desktop property go on;
        // one on 2 is skipped.
        const QList<quint32> onDesktop = property32(c, window, wmDesktop);
        if (!onDesktop.isEmpty() && onDesktop.first() != desktop && onDesktop.first() != allDesktops)
            continue;
        // Not recording windows that are already minimized keeps showAll() from opening what the
        // user had put away.
        if (property32(c, window, wmState).contains(stateHidden))
            continue;
        sendToRoot(c, root, window, changeState, {iconicState});
        // A window restored by hand and hidden again is still recorded: it counts in the result
        // but is not listed twice.
        if (!m_hidden.contains(window))
            m_hidden.append(window);
        ++hidden;
    }
    // xcb buffers requests, so the last messages might otherwise stay unsent.
    xcb_flush(c);
    return hidden;
}

int ZidiOtherWindows::showAll()
{
    xcb_connection_t *c = connection();
    if (!c || m_hidden.isEmpty())
        return 0;
    const xcb_window_t root = rootOf(c);
    const QList<quint32> clients = property32(c, root, atom(c, "_NET_CLIENT_LIST"));
    int shown = 0;
    // ICCCM: an iconic window returns to normal when it is mapped again.
    for (const quint32 window : std::as_const(m_hidden)) {
        if (!clients.contains(window))
            continue;
        xcb_map_window(c, window);
        ++shown;
    }
    m_hidden.clear();
    xcb_flush(c);
    return shown;
}
