/*
 * Plays the user on an X server over an xcb connection of its own: it fakes keys, buttons and
 * pointer moves through XTest, makes and arranges windows, and asks the server what shows and
 * where focus and grabs are. xcb buffers requests, so changes that the caller builds on end in
 * sync(), which waits until the server has handled them. Keys and buttons still down are
 * remembered for the destructor to release. A watch method selects events and its counterpart
 * later drains the connection's single event queue, dropping whatever it does not look for, so two
 * watches running together lose each other's events.
 */
#include "ZidiX11TestClient.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <QEventLoop>
#include <QTimer>

#include <QDeadlineTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>

ZidiX11TestClient::ZidiX11TestClient(Keyboard keyboard)
{
    int screenNumber = 0;
    // A failed connection is not null but an object in an error state, which still has to go
    // through xcb_disconnect(). The screen number comes from DISPLAY: 1 for ":0.1".
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The check of rem stops the walk when the display names a screen past the last one; m_root is
    // then 0 and isConnected() says no.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.rem ? screens.data->root : 0;
    // This reply belongs to xcb's own cache and must not be freed, unlike the replies fetched
    // below.
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!input || !input->present)
        return;
    m_inputOpcode = input->major_opcode;
    m_inputFirstEvent = input->first_event;
    // XInput 2 expects a client to announce its version before its other requests. Nothing in the
    // answer is needed, but it has to be fetched and freed.
    std::free(xcb_input_xi_query_version_reply(m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
    // m_device stays 0 here, which fakeKey() takes as the sign to send core key events through
    // XTest's own keyboard.
    if (keyboard == Keyboard::xtest)
        return;
    // The keyboard device the server made itself, beside the XTest one.
    xcb_input_xi_query_device_reply_t *devices = xcb_input_xi_query_device_reply(
        m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr);
    for (xcb_input_xi_device_info_iterator_t it = devices ? xcb_input_xi_query_device_infos_iterator(devices)
                                                          : xcb_input_xi_device_info_iterator_t{};
         devices && it.rem; xcb_input_xi_device_info_next(&it)) {
        // The name in the reply has no terminating null, so its length must be given.
        const QByteArray name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && !name.contains("XTEST")) {
            m_device = quint8(it.data->deviceid);
            break;
        }
    }
    std::free(devices);
    // Ends the test program. Going on with a device of 0 would quietly type on the XTest keyboard
    // instead of the one asked for.
    if (!m_device)
        qFatal("the X server has no keyboard device of its own");
}

ZidiX11TestClient::~ZidiX11TestClient()
{
    // The server keeps faked keys and buttons down after the client that sent them is gone, so a
    // test that stopped halfway would leave them pressed for the next one.
    if (isConnected()) {
        // A copy, because releaseButton() erases from m_heldButtons while this loop runs; the keys
        // below are copied for the same reason.
        const std::vector<quint8> buttons = m_heldButtons;
        for (const quint8 button : buttons)
            releaseButton(button);
        const std::vector<quint32> held = m_held;
        // Last pressed, first released, so modifiers go up after the keys they were held for.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            release(*it);
        sync();
    }
    xcb_disconnect(m_connection);
}

bool ZidiX11TestClient::isConnected() const
{
    // The root is checked too: a working connection to a display without the wanted screen is of
    // no use to the methods here.
    return m_connection && !xcb_connection_has_error(m_connection) && m_root;
}

// The grab fires only for exactly these modifiers: one for Control alone does not answer while Num
// Lock is on as well.
bool ZidiX11TestClient::grabKey(quint32 keysym, quint16 modifiers)
{
    const auto keycode = ZidiX11Keyboard::keycodeForKeysym(m_connection, keysym);
    if (!keycode)
        return false;
    // The checked form waits for the server's verdict. Another client's grab of the same key and
    // modifiers comes back as an error, which an unchecked request would deliver later, among the
    // events.
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, *keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

void ZidiX11TestClient::ungrabKey(quint32 keysym, quint16 modifiers)
{
    // Takes back only the grab made with these same modifiers; the key's grabs with others stay.
    if (const auto keycode = ZidiX11Keyboard::keycodeForKeysym(m_connection, keysym))
        xcb_ungrab_key(m_connection, *keycode, m_root, modifiers);
    sync();
}

bool ZidiX11TestClient::grabKeyboard()
{
    // While granted, key events go to this client alone. The asynchronous modes keep events
    // flowing instead of freezing the devices until they are released. A refusal is a status in
    // the reply, not an error.
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
        m_connection,
        xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return granted;
}

void ZidiX11TestClient::ungrabKeyboard()
{
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    sync();
}

bool ZidiX11TestClient::keyboardHeldByAnother()
{
    // For a window that is not mapped the server answers "already grabbed"
    // when another client holds the keyboard, and refuses it otherwise.
    if (!m_unmapped) {
        // Made on the first call and used again afterwards. It must stay unmapped: on a viewable
        // window the request would succeed and take the keyboard.
        m_unmapped = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_unmapped, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
        m_connection,
        xcb_grab_keyboard(m_connection, 0, m_unmapped, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // No reply counts as not held. A grab by this very connection does not count either: the
    // server then goes on to find the window unviewable.
    const quint8 status = reply ? reply->status : quint8(XCB_GRAB_STATUS_NOT_VIEWABLE);
    std::free(reply);
    // Should the grab be given after all, it is dropped at once, so that asking changes nothing.
    if (status == XCB_GRAB_STATUS_SUCCESS)
        ungrabKeyboard();
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

void ZidiX11TestClient::fakeKey(quint8 type, quint32 keysym)
{
    // Looked up in the server's keyboard map. A keysym without a key ends the program, since a
    // test whose key was silently skipped would mislead.
    const auto keycode = ZidiX11Keyboard::keycodeForKeysym(m_connection, keysym);
    if (!keycode)
        qFatal("no keycode for keysym 0x%x", keysym);
    // A device's own events are the input extension's.
    if (m_device)
        type = quint8(m_inputFirstEvent + (type == XCB_KEY_PRESS ? XCB_INPUT_DEVICE_KEY_PRESS : XCB_INPUT_DEVICE_KEY_RELEASE));
    // For an own device the type was moved into the extension's range: with a first event of 66, a
    // press goes out as 67 and a release as 68. The request is only flushed; tap() and hold() sync
    // once after the whole chord.
    xcb_test_fake_input(m_connection, type, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, m_device);
    xcb_flush(m_connection);
}

void ZidiX11TestClient::press(quint32 keysym)
{
    fakeKey(XCB_KEY_PRESS, keysym);
    // Kept in the order of pressing, which the destructor walks backwards. A key pressed twice is
    // listed twice.
    m_held.push_back(keysym);
}

void ZidiX11TestClient::release(quint32 keysym)
{
    fakeKey(XCB_KEY_RELEASE, keysym);
    // Removes one entry per call. The release is sent even for a key that is not listed.
    const auto it = std::find(m_held.begin(), m_held.end(), keysym);
    if (it != m_held.end())
        m_held.erase(it);
}

// For Alt and F2 the order is Alt down, F2 down, F2 up, Alt up, so the modifier is in force for
// the whole stroke. Modifiers therefore come first in the list.
void ZidiX11TestClient::tap(std::initializer_list<quint32> keysyms)
{
    for (const quint32 keysym : keysyms)
        press(keysym);
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
        release(*it);
    sync();
}

void ZidiX11TestClient::hold(std::initializer_list<quint32> keysyms, int holdMs)
{
    for (const quint32 keysym : keysyms)
        press(keysym);
    // Waits for the server to have the presses before the hold time starts, so the keys are down
    // for the full time.
    sync();
    keepDown(holdMs);
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
        release(*it);
    sync();
}

void ZidiX11TestClient::toggle(quint32 lockKeysym)
{
    // A lock key flips on each tap, so a second call restores the former state. The destructor
    // does not: it knows of keys held down, not of locks.
    tap({lockKeysym});
}

quint16 ZidiX11TestClient::modifierState() const
{
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    // The low eight bits are Shift, Lock, Control and Mod1 to Mod5; the buttons lie above them.
    // 0x104, the first button with Control, becomes 0x04.
    const quint16 state = reply ? quint16(reply->mask & 0xff) : 0;
    std::free(reply);
    return state;
}

void ZidiX11TestClient::sync() const
{
    // The server handles a client's requests in order, so the reply to this cheap one proves that
    // all earlier ones are done. It says nothing of what other clients, such as the window
    // manager, have yet to do in response.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

quint32 ZidiX11TestClient::createWindow(const QRect &geometry, const QByteArray &wmClass, bool overrideRedirect)
{
    if (!isConnected())
        return 0;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The values must stand in the order of their mask bits, lowest first: background pixel, then
    // override-redirect. With the latter set, the window manager leaves the window alone.
    const quint32 values[] = {0xffffffu, overrideRedirect ? 1u : 0u};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, qint16(geometry.x()), qint16(geometry.y()),
                      quint16(geometry.width()), quint16(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // WM_CLASS is "instance\0class\0".
    const QByteArray classValue = wmClass + '\0' + wmClass + '\0';
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        quint32(classValue.size()), classValue.constData());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        quint32(wmClass.size()), wmClass.constData());
    // Mapped last, so that a window manager finds class and title in place when it first meets the
    // window. It may still be placing the window when this method returns; isViewable() tells when
    // it shows.
    xcb_map_window(m_connection, window);
    sync();
    return window;
}

void ZidiX11TestClient::setWindowType(quint32 window, const QByteArray &type)
{
    // The type is the atom's full name, such as "_NET_WM_WINDOW_TYPE_DIALOG".
    const xcb_atom_t value = atom(type);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &value);
    sync();
}

void ZidiX11TestClient::reparent(quint32 window, quint32 parent, const QPoint &position)
{
    // The position is relative to the new parent: (10, 10) in a borderless one at (100, 50) is
    // (110, 60) on the screen.
    xcb_reparent_window(m_connection, window, parent, qint16(position.x()), qint16(position.y()));
    sync();
}

void ZidiX11TestClient::hide(quint32 window)
{
    xcb_unmap_window(m_connection, window);
    sync();
}

bool ZidiX11TestClient::isViewable(quint32 window) const
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped, so one inside a hidden
    // frame does not count. A destroyed window gives no reply and so false.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

bool ZidiX11TestClient::isStackedAbove(quint32 upper, quint32 lower) const
{
    // A window manager may put a window into a frame, and then only the frames are siblings whose
    // order can be compared.
    const quint32 upperFrame = rootChildOf(upper);
    const quint32 lowerFrame = rootChildOf(lower);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return false;
    // Bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    // In a stack of A, B, C, C is above A because its place, 2, is greater than 0. Two windows in
    // one frame are at the same place, so neither is above the other.
    const auto upperAt = std::find(stack.begin(), stack.end(), upperFrame);
    const auto lowerAt = std::find(stack.begin(), stack.end(), lowerFrame);
    return upperAt != stack.end() && lowerAt != stack.end() && upperAt > lowerAt;
}

quint32 ZidiX11TestClient::rootChildOf(quint32 window) const
{
    // Climbs parent by parent: for a client inside a frame it returns the frame, for an unframed
    // window the window itself. The root has no parent, so it ends the loop with none.
    while (window != XCB_NONE) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return XCB_NONE;
        const quint32 parent = tree->parent;
        std::free(tree);
        if (parent == m_root)
            return window;
        window = parent;
    }
    return XCB_NONE;
}

quint32 ZidiX11TestClient::atom(const QByteArray &name) const
{
    // The 0 asks the server to make the atom if it is new, so none comes back only when the
    // request fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

void ZidiX11TestClient::activate(quint32 window)
{
    const xcb_atom_t activeWindowAtom = atom("_NET_ACTIVE_WINDOW");
    if (activeWindowAtom == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = activeWindowAtom;
    event.data.data32[0] = 2; // from a pager: honoured without focus-stealing checks
    // Sent to the root with the masks a window manager listens on; the window to activate is named
    // inside the message. sync() covers only the delivery: the manager acts in its own time, so
    // activeWindow() may lag behind.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    sync();
}

void ZidiX11TestClient::requestClose(quint32 window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the message goes to the client that created the window. It is a
    // request, which that program may answer late or refuse.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    sync();
}

quint32 ZidiX11TestClient::activeWindow() const
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quint32 window = 0;
    // A property that is not set has format 0, which gives 0 here, as does a failed request.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

QByteArray ZidiX11TestClient::windowManagerName() const
{
    const auto windowProperty = [this](quint32 window, const QByteArray &name, quint32 type) {
        // The length counts units of four bytes, so up to 1024 bytes are read. A property of
        // another type than asked for gives an empty value.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 256), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    };
    // By convention the root names a helper window of the running manager, and that window carries
    // the manager's name. Without such a property the answer is empty.
    const QByteArray check = windowProperty(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (check.size() < 4)
        return {};
    return windowProperty(*reinterpret_cast<const quint32 *>(check.constData()), "_NET_WM_NAME", atom("UTF8_STRING"));
}

namespace {

// A child of the root as it was when asked; the geometry is in root coordinates and includes the
// border.
struct ShownWindow
{
    quint32 window = 0;
    QRect geometry;
    bool overrideRedirect = false;
};

// The children of the root that show, bottom to top.
std::vector<ShownWindow> shownRootChildren(xcb_connection_t *connection, xcb_window_t root)
{
    std::vector<ShownWindow> shown;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return shown;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // A window may vanish between the tree query and these two; its replies are then null and
        // it is left out.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        // The position is already that of the border's outer corner, so only the size grows: 200
        // px wide with a border of 2 makes 204.
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.push_back({children[i],
                             QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                   geometry->height + 2 * geometry->border_width),
                             bool(attributes->override_redirect)});
        std::free(attributes);
        std::free(geometry);
    }
    std::free(tree);
    return shown;
}

} // namespace

QRect ZidiX11TestClient::screen() const
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
}

std::optional<QPoint> ZidiX11TestClient::bareDesktopPoint() const
{
    const std::vector<ShownWindow> shown = shownRootChildren(m_connection, m_root);
    const QRect desktop = screen();
    // From the bottom right, where windows are placed last, 20 px from the
    // edges and from any window.
    for (int y = desktop.height() - 20; y >= 20; y -= 20) {
        for (int x = desktop.width() - 20; x >= 20; x -= 20) {
            // Reaches 20 px to each side of the point. On a 1280x800 screen the first try is
            // (1260, 780), then (1240, 780), and so on along the row before moving up.
            const QRect around(x - 20, y - 20, 41, 41);
            if (std::none_of(shown.begin(), shown.end(),
                             [&around](const ShownWindow &each) { return each.geometry.intersects(around); }))
                return QPoint(x, y);
        }
    }
    // One window over the whole screen is enough to end here, even if it only draws a desktop
    // background.
    return std::nullopt;
}

std::vector<quint32> ZidiX11TestClient::popups() const
{
    std::vector<quint32> popups;
    for (const ShownWindow &each : shownRootChildren(m_connection, m_root)) {
        // Override-redirect marks windows that bypass the window manager, tooltips and drop-down
        // lists as well as menus.
        if (each.overrideRedirect)
            popups.push_back(each.window);
    }
    return popups;
}

std::vector<quint32> ZidiX11TestClient::menus() const
{
    const std::array<quint32, 3> menuTypes{atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), atom("_NET_WM_WINDOW_TYPE_MENU"),
                                           atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")};
    std::vector<quint32> menus;
    for (const ShownWindow &each : shownRootChildren(m_connection, m_root)) {
        xcb_get_property_reply_t *types = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, each.window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 32),
            nullptr);
        const auto *values = types && types->format == 32
            ? static_cast<const quint32 *>(xcb_get_property_value(types))
            : nullptr;
        // The length is in bytes and an atom takes four, so 8 bytes are two types. Without the
        // property the range is empty and the window is not a typed menu.
        const int count = values ? xcb_get_property_value_length(types) / 4 : 0;
        const bool typedMenu = std::any_of(values, values + count, [&menuTypes](quint32 type) {
            return std::find(menuTypes.begin(), menuTypes.end(), type) != menuTypes.end();
        });
        std::free(types);
        // Either sign is enough: some menus are managed windows with a menu type, others carry no
        // type but bypass the manager. Other override-redirect windows are therefore listed too.
        if (each.overrideRedirect || typedMenu)
            menus.push_back(each.window);
    }
    return menus;
}

QByteArray ZidiX11TestClient::pixels(quint32 window) const
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!geometry)
        return {};
    // Read from the screen, over the part of the window on it: a window
    // partly off the screen, or of another depth than the screen's, is not
    // read from itself.
    const QRect shown = QRect(screenPosition(window), QSize(geometry->width, geometry->height)).intersected(screen());
    std::free(geometry);
    if (shown.isEmpty())
        return {};
    // Whatever lies over the window is read along with it, so a change in the bytes may come from
    // another window on top.
    xcb_get_image_reply_t *image =
        xcb_get_image_reply(m_connection,
                            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(shown.x()),
                                          qint16(shown.y()), quint16(shown.width()), quint16(shown.height()), ~0u),
                            nullptr);
    if (!image)
        return {};
    const QByteArray bytes(reinterpret_cast<const char *>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
    std::free(image);
    return bytes;
}

quint32 ZidiX11TestClient::inputFocus() const
{
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    // Besides a window this can be 0 for no focus or 1 for focus following the pointer's root;
    // neither names a window.
    const quint32 focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

void ZidiX11TestClient::movePointer(const QPoint &screenPosition)
{
    // The detail of 0 makes the coordinates absolute on the root; 1 would move the pointer by that
    // much.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, qint16(screenPosition.x()),
                        qint16(screenPosition.y()), 0);
    sync();
}

void ZidiX11TestClient::pressButton(quint8 button)
{
    // Device 0 is XTest's own pointer, also when the keys come from a real keyboard device.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    m_heldButtons.push_back(button);
    sync();
}

void ZidiX11TestClient::releaseButton(quint8 button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const auto it = std::find(m_heldButtons.begin(), m_heldButtons.end(), button);
    if (it != m_heldButtons.end())
        m_heldButtons.erase(it);
    sync();
}

void ZidiX11TestClient::click(quint8 button, int holdMs)
{
    pressButton(button);
    keepDown(holdMs);
    releaseButton(button);
}

void ZidiX11TestClient::keepDown(int holdMs)
{
    // An event loop rather than a sleep, so that windows of the calling process can react while
    // the key or button is down.
    QEventLoop held;
    QTimer::singleShot(holdMs, &held, &QEventLoop::quit);
    held.exec();
}

void ZidiX11TestClient::watchPointerGrabs(quint32 window)
{
    m_pointerGrabbed = false;
    // A grab elsewhere makes the pointer leave the window it is in, so the pointer has to be over
    // this window for the watch to notice. The mask replaces the one this client had set there,
    // including that of watchKeyboard().
    const quint32 mask[] = {XCB_EVENT_MASK_LEAVE_WINDOW};
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, mask);
    sync();
}

bool ZidiX11TestClient::pointerWasGrabbed()
{
    // Events sent before the reply are read in with it, so the loop sees everything up to now.
    sync();
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit only marks events sent by clients and is masked off. The mode separates a
        // grab from a pointer that simply moved out. Once seen, a grab stays noted until the next
        // watchPointerGrabs().
        if ((event->response_type & 0x7f) == XCB_LEAVE_NOTIFY
            && reinterpret_cast<xcb_leave_notify_event_t *>(event)->mode == XCB_NOTIFY_MODE_GRAB)
            m_pointerGrabbed = true;
        std::free(event);
    }
    return m_pointerGrabbed;
}

QPoint ZidiX11TestClient::screenPosition(quint32 window) const
{
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    // A failed request gives (0, 0), which cannot be told from a window in the screen's corner.
    const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    std::free(reply);
    return position;
}

QPoint ZidiX11TestClient::pointerPosition() const
{
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    const QPoint position = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
    std::free(reply);
    return position;
}

QByteArray ZidiX11TestClient::keysDownAnywhere() const
{
    QByteArray found;
    const auto describe = [&](const QByteArray &name, const quint8 *keys) {
        QByteArray codes;
        // X keycodes start at 8, and the map holds one bit for each: keycode 38 is bit 6 of byte
        // 4.
        for (int keycode = 8; keycode < 256; ++keycode) {
            if ((keys[keycode / 8] >> (keycode % 8)) & 1)
                codes += ' ' + QByteArray::number(keycode);
        }
        if (!codes.isEmpty())
            found += name + ':' + codes + "; ";
    };
    if (xcb_query_keymap_reply_t *keymap =
            xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr)) {
        // The server's own map comes first, then each keyboard device, which shows where a stuck
        // key is held. A single key reads "the server: 38; ", and nothing down gives an empty
        // result.
        describe("the server", keymap->keys);
        std::free(keymap);
    }
    xcb_input_xi_query_device_reply_t *devices = xcb_input_xi_query_device_reply(
        m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!devices)
        return found + "no device list";
    for (xcb_input_xi_device_info_iterator_t it = xcb_input_xi_query_device_infos_iterator(devices); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        if (it.data->type != XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
            continue;
        const QByteArray name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
        xcb_input_query_device_state_reply_t *state = xcb_input_query_device_state_reply(
            m_connection, xcb_input_query_device_state(m_connection, quint8(it.data->deviceid)), nullptr);
        for (xcb_input_input_state_iterator_t classes =
                 state ? xcb_input_query_device_state_classes_iterator(state) : xcb_input_input_state_iterator_t{};
             state && classes.rem; xcb_input_input_state_next(&classes)) {
            // The classes of a device differ in layout after a common head, so the class must be
            // checked before the cast to reach the key map.
            if (classes.data->class_id == XCB_INPUT_INPUT_CLASS_KEY)
                describe(name, reinterpret_cast<const xcb_input_key_state_t *>(classes.data)->keys);
        }
        std::free(state);
    }
    std::free(devices);
    return found;
}

void ZidiX11TestClient::watchKeyboard(quint32 window)
{
    m_watchedKeyboard = window;
    m_seen = {};
    // Replaces this client's earlier event mask on the window, so a pointer grab watch on it ends
    // here.
    const quint32 mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, mask);
    sync();
}

ZidiX11TestClient::KeyboardSeen ZidiX11TestClient::keyboardSeen()
{
    sync();
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const quint8 type = event->response_type & 0x7f;
        // The detail is a keycode, not a keysym. Presses and focus losses add up over calls until
        // watchKeyboard() starts afresh.
        if (type == XCB_KEY_PRESS && reinterpret_cast<xcb_key_press_event_t *>(event)->event == m_watchedKeyboard)
            m_seen.pressed.push_back(reinterpret_cast<xcb_key_press_event_t *>(event)->detail);
        // A pointer moving over the window tells of nothing the user sees.
        if (type == XCB_FOCUS_OUT && reinterpret_cast<xcb_focus_out_event_t *>(event)->event == m_watchedKeyboard
            && reinterpret_cast<xcb_focus_out_event_t *>(event)->detail != XCB_NOTIFY_DETAIL_POINTER)
            ++m_seen.focusLost;
        std::free(event);
    }
    return m_seen;
}

void ZidiX11TestClient::watchKeyPresses()
{
    // The request wants a header directly followed by its mask words; the 1 in the header says
    // that one word follows.
    struct
    {
        xcb_input_event_mask_t head;
        quint32 mask;
    } masks{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, quint32(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS)};
    // Raw events are reported on the root whichever window has the focus, and from XInput 2.1 on
    // also while another client holds a grab; the constructor announced 2.2.
    xcb_input_xi_select_events(m_connection, m_root, 1, &masks.head);
    sync();
}

// watchKeyPresses() has to come first. A press already waiting in the queue counts too, and events
// after the first match stay for the next call. A keysym without a key, or a timeout of 0, gives
// false without looking.
bool ZidiX11TestClient::waitForKeyPress(quint32 keysym, int timeoutMs)
{
    const auto keycode = ZidiX11Keyboard::keycodeForKeysym(m_connection, keysym);
    const QDeadlineTimer deadline(timeoutMs);
    while (keycode && !deadline.hasExpired()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
            // All extensions share one generic event type, so the extension and its own event type
            // must both fit before the detail can be read as a keycode.
            const bool found = (event->response_type & 0x7f) == XCB_GE_GENERIC && raw->extension == m_inputOpcode
                && raw->event_type == XCB_INPUT_RAW_KEY_PRESS && raw->detail == *keycode;
            std::free(event);
            if (found)
                return true;
        }
        // Reached only with xcb's queue empty: events it has already read would not wake the poll.
        // The wait lasts at most until the deadline.
        pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&wait, 1, int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}
