#include "TextInjectionDesktop_p.h"
#include "TextInjectionKeymap_p.h"
#include "TextInjectionPasteKeys_p.h"
#include "TextInjectionWindowWatch_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QSysInfo>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr int maxWalkUp = 32;
// How many windows of a panel are looked through for our tray icon.
constexpr int maxPanelWindows = 4096;
// How far from the pointer, or from its window, a menu shows: a menu bar's
// menu below the title clicked, a context menu at the click, a tray's menu
// beside its panel.
constexpr int popupReach = 48;

QString executablePath(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return target;
}

class X11Desktop final : public TextInjectionDesktop, public QAbstractNativeEventFilter
{
public:
    X11Desktop(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection), m_root(root), m_ownExecutable(executablePath(::getpid()))
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        m_resourceMask = setup->resource_id_mask;
        m_ownClient = setup->resource_id_base & ~m_resourceMask;
        m_activeWindowAtom = atom("_NET_ACTIVE_WINDOW");
        m_pidAtom = atom("_NET_WM_PID");
        m_clipboardAtom = atom("CLIPBOARD");
        // What a target asks for when it takes the text: the types Qt, GTK
        // and terminals ask for, and a request for several at once.
        for (const char *name : {"UTF8_STRING", "TEXT", "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8",
                                 "text/plain;charset=UTF-8", "MULTIPLE"})
            m_textAtoms.push_back(atom(name));
        m_textAtoms.push_back(XCB_ATOM_STRING);
        m_windowTypeAtom = atom("_NET_WM_WINDOW_TYPE");
        m_supportingWmCheckAtom = atom("_NET_SUPPORTING_WM_CHECK");
        m_panelTypeAtoms = {atom("_NET_WM_WINDOW_TYPE_DOCK"), atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
        m_dockTypeAtoms = {m_panelTypeAtoms[0]};
        m_menuTypeAtoms = {atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                           atom("_NET_WM_WINDOW_TYPE_MENU"), atom("_NET_WM_WINDOW_TYPE_COMBO")};
        m_passiveTypeAtoms = {atom("_NET_WM_WINDOW_TYPE_TOOLTIP"), atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                              atom("_NET_WM_WINDOW_TYPE_DND")};
        for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
            if (screens.data->root == m_root)
                m_rootSize = QSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
        }
        m_windowWatch = TextInjectionWindowWatch::open();
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Changes of the active window come as property changes on the root,
        // which Qt may not have asked for.
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr));
        const quint32 mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        noteActiveWindow();
    }

    ~X11Desktop() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        if (m_unmapped != XCB_WINDOW_NONE && QCoreApplication::instance()) {
            xcb_destroy_window(m_connection, m_unmapped);
            xcb_flush(m_connection);
        }
    }

    Frontmost frontmost() override
    {
        xcb_window_t window = activeWindowProperty().value_or(XCB_WINDOW_NONE);
        if (window == XCB_WINDOW_NONE)
            window = focusedTopLevel();
        if (window == XCB_WINDOW_NONE)
            return {};
        Frontmost front;
        front.pid = cardinalProperty(window, m_pidAtom);
        if (front.pid == qint64(::getpid()))
            return front;
        const QString exe = front.pid > 0 ? executablePath(front.pid) : QString();
        if (!exe.isEmpty() && exe == m_ownExecutable)
            return front; // another copy of this program is still this program
        // Named by its window, not its executable: a GTK program in Python
        // or an Electron one would otherwise be "python3.11" or "electron".
        const auto [instance, className] = windowClassNames(topLevelWithClass(window));
        front.appName = applicationName(instance, className);
        if (!front.appName && !exe.isEmpty())
            front.appName = QFileInfo(exe).fileName();
        return front;
    }

    KeyboardHolder keyboardHolder() override
    {
        const bool keyboardHeld = anotherClientHolds(Device::keyboard);
        // A menu that takes only the pointer (an xterm's, as other Xt
        // programs' do) keeps the keys from its window all the same: its
        // program hands them to the menu while it shows.
        if (!keyboardHeld && !anotherClientHolds(Device::pointer))
            return KeyboardHolder::free;
        switch (shownOnTheScreen()) {
        case Shown::menuOfActiveWindow:
            return KeyboardHolder::menuOfActiveWindow;
        case Shown::otherMenu:
            return KeyboardHolder::otherMenu;
        case Shown::nothing:
            return keyboardHeld ? KeyboardHolder::nothingShown : KeyboardHolder::free;
        case Shown::noMenu:
            break;
        }
        return keyboardHeld ? KeyboardHolder::secure : KeyboardHolder::free;
    }

    std::optional<PasteTarget> pasteTarget() override
    {
        const std::optional<xcb_window_t> active = activeWindowProperty();
        if (active && *active == XCB_WINDOW_NONE)
            return std::nullopt; // the window manager says nothing is active
        xcb_window_t window = inputFocus();
        if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == m_root)
            window = active.value_or(XCB_WINDOW_NONE);
        if (window == XCB_WINDOW_NONE)
            return std::nullopt;
        const quint32 client = clientOf(window);
        const xcb_window_t topLevel = topLevelWithClass(window);
        const auto [instance, className] = windowClassNames(topLevel);
        return PasteTarget{client, client == m_ownClient, isTerminalWindowClass(instance, className),
                           localProcess(topLevel), displayServerProcess()};
    }

    HeldKeys heldKeys() override
    {
        const auto down = ZidiX11Keyboard::keysDown(m_connection);
        if (!down || down->none())
            return HeldKeys::none;
        return (*down & ~ZidiX11Keyboard::heldModifierKeys(m_connection)).any() ? HeldKeys::others
                                                                                 : HeldKeys::modifiersOnly;
    }

    bool postPaste() override
    {
        if (!m_pasteKeys)
            m_pasteKeys = TextInjectionPasteKeys::open();
        if (!m_pasteKeys)
            return false;
        const auto control = ZidiX11Keyboard::keycodeForKeysym(m_pasteKeys->connection(), XK_Control_L);
        const auto v = ZidiX11Keyboard::keycodeForKeysym(m_pasteKeys->connection(), XK_v);
        return control && v && m_pasteKeys->send({{*control, *v}});
    }

    Typing typeText(const QString &text) override
    {
        if (!m_pasteKeys)
            m_pasteKeys = TextInjectionPasteKeys::open();
        if (!m_pasteKeys)
            return Typing::notSent;
        if (!m_keymap)
            m_keymap = std::make_unique<TextInjectionKeymap>(m_pasteKeys->connection(), m_pasteKeys->root());
        const TextInjectionKeymap::Keys keys = m_keymap->keysFor(text);
        if (keys.tooManyMissing)
            return Typing::tooManyMissing;
        if (keys.stateUnaccounted)
            return Typing::keyboardState;
        if (!keys.chords)
            return Typing::notSent;
        return m_pasteKeys->send(*keys.chords) ? Typing::typed : Typing::notSent;
    }

    void watchClipboardFetches(std::optional<quint32> client, std::function<void()> onFetch) override
    {
        m_watchedClient = client;
        m_onFetch = client ? std::move(onFetch) : nullptr;
    }

    QFuture<TextInjectionClipboardSnapshot> readSelection(TextInjectionClipboardSnapshot::Selection selection) override
    {
        return TextInjectionClipboardSnapshot::read(ZidiX11Keyboard::applicationDisplayName(), selection);
    }

    quint32 selectionOwner(TextInjectionClipboardSnapshot::Selection selection) override
    {
        const xcb_atom_t name = selection == TextInjectionClipboardSnapshot::Selection::primary
            ? xcb_atom_t(XCB_ATOM_PRIMARY)
            : m_clipboardAtom;
        XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, name), nullptr));
        return reply ? reply->owner : 0;
    }

    std::optional<ActiveWindow> activeWindow() override
    {
        const std::optional<xcb_window_t> window = activeWindowProperty();
        if (!window || *window == XCB_WINDOW_NONE)
            return std::nullopt;
        const bool ours = isOurs(*window);
        return ActiveWindow{*window, ours, !ours && isOurTrayPanel(*window)};
    }

    std::optional<quint32> lastForeignActiveWindow() override
    {
        if (m_lastForeign && !exists(*m_lastForeign))
            m_lastForeign.reset();
        return m_lastForeign;
    }

    quint64 noteTextWindow(quint32 window) override { return m_windowWatch ? m_windowWatch->note(window) : 0; }

    bool textWindowClosed(quint64 note) override { return m_windowWatch && m_windowWatch->wasClosed(note); }

    bool isTransientFor(quint32 window, quint32 owner) override
    {
        // A few steps up: a chooser opened from a dialog is two away.
        for (int step = 0; step < 8 && window != XCB_WINDOW_NONE; ++step) {
            const auto reply = property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
            if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
                return false;
            window = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
            if (window == owner)
                return true;
        }
        return false;
    }

    bool requestActivation(quint32 window) override
    {
        if (!activeWindowProperty() || !exists(window))
            return false;
        // The EWMH request; source 2 (a pager) is what window managers
        // honour without focus-stealing checks, which is right for a window
        // the user just left.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_activeWindowAtom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = XCB_WINDOW_NONE;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
        return true;
    }

    void watchActiveWindow(std::function<void()> onChange) override { m_onActiveChange = std::move(onChange); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
            if (change->window == m_root && change->atom == m_activeWindowAtom) {
                noteActiveWindow();
                if (m_onActiveChange) {
                    // Copied: the callback may stop the watch.
                    const std::function<void()> onChange = m_onActiveChange;
                    onChange();
                }
            }
            return false;
        }
        if (!m_watchedClient)
            return false;
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        // Only a request for the text is its fetch: a target may first ask
        // for other types (the list of types, the clipboard managers' hint),
        // and on a busy desktop it asks for the text a while later.
        if (request->selection == m_clipboardAtom
            && std::find(m_textAtoms.begin(), m_textAtoms.end(), request->target) != m_textAtoms.end()
            && clientOf(request->requestor) == *m_watchedClient && m_onFetch) {
            m_onFetch();
        }
        return false; // Qt's clipboard serves the request
    }

private:
    enum class Device { keyboard, pointer };

    bool anotherClientHolds(Device device)
    {
        // One client at a time holds a grab of the keyboard or the pointer.
        // Asked from this program's own connection for a window that is not
        // mapped, the server answers "already grabbed" only when another
        // client holds it (a lock screen, a passphrase prompt, a menu:
        // which one, it does not say), and refuses the unmapped window
        // otherwise: a grab of our own (an open menu, the tray panel) does
        // not count, and no grab is taken or disturbed, so the window being
        // typed into sees no focus change either.
        if (m_unmapped == XCB_WINDOW_NONE) {
            m_unmapped = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_unmapped, m_root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        std::optional<quint8> status;
        if (device == Device::keyboard) {
            XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
                m_connection,
                xcb_grab_keyboard(m_connection, 0, m_unmapped, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC),
                nullptr));
            if (reply)
                status = reply->status;
        } else {
            XcbReply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
                m_connection,
                xcb_grab_pointer(m_connection, 0, m_unmapped, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_WINDOW_NONE, XCB_NONE, XCB_CURRENT_TIME),
                nullptr));
            if (reply)
                status = reply->status;
        }
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            // Never for an unmapped window; released should a server grant it.
            if (device == Device::keyboard)
                xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
            else
                xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
            xcb_flush(m_connection);
            return false;
        }
        return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

    struct RootChild
    {
        xcb_window_t window = XCB_WINDOW_NONE;
        XcbReply<xcb_get_window_attributes_reply_t> attributes;
        QRect geometry;
        std::vector<xcb_atom_t> types;

        bool isAnyOf(const auto &among) const
        {
            return std::any_of(types.begin(), types.end(), [&among](xcb_atom_t type) {
                return type != XCB_ATOM_NONE && std::find(among.begin(), among.end(), type) != among.end();
            });
        }
    };

    // The children of the root that show on the screen, bottom to top in
    // the server's stacking order, with what tells them apart. Asked all at
    // once: a round trip for each kind of answer, not one per window.
    std::vector<RootChild> shownRootChildren()
    {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const auto count = size_t(xcb_query_tree_children_length(tree.get()));
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        std::vector<xcb_get_property_cookie_t> typeCookies;
        for (size_t i = 0; i < count; ++i) {
            attributeCookies.push_back(xcb_get_window_attributes(m_connection, children[i]));
            geometryCookies.push_back(xcb_get_geometry(m_connection, children[i]));
            typeCookies.push_back(xcb_get_property(m_connection, 0, children[i], m_windowTypeAtom, XCB_ATOM_ATOM, 0, 32));
        }
        const QRect screen = rootGeometry();
        std::vector<RootChild> shown;
        for (size_t i = 0; i < count; ++i) {
            RootChild child{children[i], windowAttributes(attributeCookies[i]), {}, {}};
            // A window gone meanwhile answers with an error, read here, not
            // left to Qt's connection, which would report it.
            xcb_generic_error_t *error = nullptr;
            XcbReply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(m_connection, geometryCookies[i], &error));
            std::free(error);
            error = nullptr;
            XcbReply<xcb_get_property_reply_t> types(xcb_get_property_reply(m_connection, typeCookies[i], &error));
            std::free(error);
            // An input-only window shows nothing, nor does one off the
            // screen (toolkits and window managers keep 1x1 windows at
            // -100,-100).
            if (!child.attributes || child.attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || child.attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || !geometry)
                continue;
            const int border = geometry->border_width;
            child.geometry = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                                   geometry->height + 2 * border);
            if (!child.geometry.intersects(screen))
                continue;
            child.types = atomsOf(types.get());
            shown.push_back(std::move(child));
        }
        return shown;
    }

    enum class Shown { nothing, menuOfActiveWindow, otherMenu, noMenu };

    // What the user sees of the grab: the topmost popup decides. A lock
    // screen covers a screen; a prompt is the active window itself, or a
    // popup that belongs to nothing shown: away from the pointer, from the
    // window it says it is for, from the active window and from every menu.
    // A menu is the window manager's own popup (its window menu, its
    // desktop menu and their submenus, wherever they open: over a window's
    // corner with the pointer elsewhere, beside the menu they came from),
    // or a popup beside the pointer (where it was clicked open), beside or
    // over the active window or the window it is for, or beside another
    // menu (a submenu opened by the keys). The popup's toolkit may call it
    // a menu or not (Qt 6 marks its menus as normal windows, xterm's have
    // no type at all). Window managers stack their own menus as windows of
    // their own, neither override-redirect nor managed; only those that
    // call themselves menus are taken for popups: the rest are frames and
    // the like.
    Shown shownOnTheScreen()
    {
        xcb_window_t active = activeWindowProperty().value_or(XCB_WINDOW_NONE);
        if (active == XCB_WINDOW_NONE)
            active = focusedTopLevel();
        const xcb_window_t activeFrame = rootChildHolding(active);
        const std::vector<RootChild> children = shownRootChildren();
        // What a menu opens beside: a panel (as a tray's menu does) and the
        // active window.
        std::vector<QRect> anchors;
        std::vector<const RootChild *> popups; // top first
        for (const RootChild &child : children) {
            if (child.isAnyOf(m_dockTypeAtoms) || child.window == activeFrame)
                anchors.push_back(child.geometry);
        }
        // Not only above the active window: a window manager that raises
        // the active window on a request to activate it (ours, at a finish)
        // puts its frame over the menu the window's program still shows.
        for (auto each = children.rbegin(); each != children.rend(); ++each) {
            const RootChild &child = *each;
            if (isOurs(child.window) || child.isAnyOf(m_panelTypeAtoms) || child.isAnyOf(m_passiveTypeAtoms))
                continue;
            if (child.attributes->override_redirect || child.isAnyOf(m_menuTypeAtoms))
                popups.push_back(&child);
        }
        if (popups.empty())
            return Shown::nothing;
        const RootChild &top = *popups.front();
        if (coversAScreen(top.geometry))
            return Shown::noMenu;
        const std::vector<bool> menus = popupsThatAreMenus(popups, anchors);
        if (!menus.front())
            return Shown::noMenu;
        const bool sameProgram =
            active != XCB_WINDOW_NONE && clientOf(top.window) == clientOf(active);
        return sameProgram ? Shown::menuOfActiveWindow : Shown::otherMenu;
    }

    // Which of `popups` are menus, each by whose it is and what it is
    // beside (see shownOnTheScreen); a chain of submenus, each beside the
    // one before, is menus to its end.
    std::vector<bool> popupsThatAreMenus(const std::vector<const RootChild *> &popups, const std::vector<QRect> &anchors)
    {
        const std::optional<quint32> windowManager = windowManagerClient();
        const QPoint pointer = pointerPosition();
        const auto reach = [](const QRect &r) { return r.adjusted(-popupReach, -popupReach, popupReach, popupReach); };
        std::vector<bool> menus(popups.size(), false);
        for (size_t i = 0; i < popups.size(); ++i) {
            const RootChild &popup = *popups[i];
            if (coversAScreen(popup.geometry))
                continue;
            std::vector<QRect> besides = anchors;
            if (const std::optional<QRect> parent = transientParentGeometry(popup.window))
                besides.push_back(*parent);
            const QRect near = reach(popup.geometry);
            menus[i] = (windowManager && clientOf(popup.window) == *windowManager) || near.contains(pointer)
                || std::any_of(besides.begin(), besides.end(), [&near](const QRect &r) { return near.intersects(r); });
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t i = 0; i < popups.size(); ++i) {
                if (menus[i] || coversAScreen(popups[i]->geometry))
                    continue;
                const QRect near = reach(popups[i]->geometry);
                for (size_t j = 0; j < popups.size() && !menus[i]; ++j)
                    menus[i] = menus[j] && near.intersects(popups[j]->geometry);
                grew = grew || menus[i];
            }
        }
        return menus;
    }

    // The client of the window manager, by the window it names as its
    // check (EWMH: the root and that window both name it); its menus are
    // its interface, never another program's prompt. Nothing without a
    // window manager that says so.
    std::optional<quint32> windowManagerClient()
    {
        const auto checkOf = [this](xcb_window_t window) -> std::optional<xcb_window_t> {
            const auto reply = property(window, m_supportingWmCheckAtom, XCB_ATOM_WINDOW);
            if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
                return std::nullopt;
            return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
        };
        const std::optional<xcb_window_t> check = checkOf(m_root);
        if (!check || *check == XCB_WINDOW_NONE || checkOf(*check) != check)
            return std::nullopt;
        return clientOf(*check);
    }

    bool coversAScreen(const QRect &geometry) const
    {
        if (geometry.contains(rootGeometry()))
            return true;
        const QList<QScreen *> screens = QGuiApplication::screens();
        return std::any_of(screens.begin(), screens.end(), [&geometry](const QScreen *screen) {
            // Qt keeps a screen's corner in the server's pixels and scales
            // its size.
            const QRect logical = screen->geometry();
            const QRect native(logical.topLeft(), logical.size() * screen->devicePixelRatio());
            return geometry.contains(native);
        });
    }

    QRect rootGeometry() const { return QRect(0, 0, m_rootSize.width(), m_rootSize.height()); }

    QPoint pointerPosition()
    {
        XcbReply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
    }

    // Where the window `popup` says it belongs to is on the screen (its
    // frame); nothing when it names none.
    std::optional<QRect> transientParentGeometry(xcb_window_t popup)
    {
        const auto reply = property(popup, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        const xcb_window_t parent = rootChildHolding(*static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get())));
        if (parent == XCB_WINDOW_NONE)
            return std::nullopt;
        xcb_generic_error_t *error = nullptr;
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, parent), &error));
        std::free(error);
        if (!geometry)
            return std::nullopt;
        return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }

    // The child of the root that holds `window` (its frame, or itself);
    // NONE when it is gone.
    xcb_window_t rootChildHolding(xcb_window_t window)
    {
        for (int step = 0; step < maxWalkUp && window != XCB_WINDOW_NONE && window != m_root; ++step) {
            xcb_generic_error_t *error = nullptr;
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), &error));
            std::free(error);
            if (!tree)
                return XCB_WINDOW_NONE;
            if (tree->parent == m_root)
                return window;
            window = tree->parent;
        }
        return XCB_WINDOW_NONE;
    }

    static std::vector<xcb_atom_t> atomsOf(const xcb_get_property_reply_t *reply)
    {
        if (!reply || reply->format != 32)
            return {};
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }

    std::vector<xcb_atom_t> windowTypes(xcb_window_t window)
    {
        return atomsOf(property(window, m_windowTypeAtom, XCB_ATOM_ATOM).get());
    }

    xcb_atom_t atom(const char *name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    XcbReply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1024), nullptr));
    }

    qint64 cardinalProperty(xcb_window_t window, xcb_atom_t name)
    {
        const auto reply = property(window, name, XCB_ATOM_CARDINAL);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return 0;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }

    // The process of `window` on this host, by its _NET_WM_PID; 0 when it
    // does not say, or says it runs on another host (WM_CLIENT_MACHINE):
    // there that pid names another process. A window that names no host
    // is taken to be on this one.
    qint64 localProcess(xcb_window_t window)
    {
        if (window == XCB_WINDOW_NONE)
            return 0;
        if (const auto host = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
            host && host->format == 8 && xcb_get_property_value_length(host.get()) > 0) {
            const QByteArray name(static_cast<const char *>(xcb_get_property_value(host.get())),
                                  xcb_get_property_value_length(host.get()));
            if (QString::fromLocal8Bit(name).section(QChar(0), 0, 0) != QSysInfo::machineHostName())
                return 0;
        }
        return cardinalProperty(window, m_pidAtom);
    }

    qint64 displayServerProcess() const
    {
        ucred peer{};
        socklen_t size = sizeof peer;
        return getsockopt(xcb_get_file_descriptor(m_connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
            ? qint64(peer.pid)
            : 0;
    }

    // The program (the display connection) a window belongs to.
    quint32 clientOf(quint32 window) const { return window & ~m_resourceMask; }
    bool isOurs(xcb_window_t window) const { return clientOf(window) == m_ownClient; }

    bool isDockOrDesktop(xcb_window_t window)
    {
        const std::vector<xcb_atom_t> types = windowTypes(window);
        return std::any_of(types.begin(), types.end(), [this](xcb_atom_t type) {
            return type != XCB_ATOM_NONE
                && std::find(m_panelTypeAtoms.begin(), m_panelTypeAtoms.end(), type) != m_panelTypeAtoms.end();
        });
    }

    // A dock or desktop window that holds a window of ours: the panel our
    // tray icon is embedded in, which some window managers make active
    // when the icon is clicked. Any other dock or desktop window the user
    // made active (an icon being renamed on the desktop) is theirs.
    bool isOurTrayPanel(xcb_window_t window)
    {
        if (!isDockOrDesktop(window))
            return false;
        std::vector<xcb_window_t> pending{window};
        for (int looked = 0; !pending.empty() && looked < maxPanelWindows; ++looked) {
            const xcb_window_t next = pending.back();
            pending.pop_back();
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, next), nullptr));
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < count; ++i) {
                if (isOurs(children[i]))
                    return true;
                pending.push_back(children[i]);
            }
        }
        return false;
    }

    // Nothing for a window that no longer exists; the error is read here,
    // not left to Qt's connection, which would report it.
    XcbReply<xcb_get_window_attributes_reply_t> windowAttributes(xcb_get_window_attributes_cookie_t cookie)
    {
        xcb_generic_error_t *error = nullptr;
        XcbReply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_connection, cookie, &error));
        std::free(error);
        return reply;
    }
    XcbReply<xcb_get_window_attributes_reply_t> windowAttributes(xcb_window_t window)
    {
        return windowAttributes(xcb_get_window_attributes(m_connection, window));
    }

    bool exists(xcb_window_t window)
    {
        const auto reply = windowAttributes(window);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    void noteActiveWindow()
    {
        const std::optional<xcb_window_t> window = activeWindowProperty();
        if (window && *window != XCB_WINDOW_NONE && *window != m_root && !isOurs(*window) && !isOurTrayPanel(*window)) {
            m_lastForeign = *window;
            // A window a text may be for: its closing is heard of from now
            // on (a new window may have the id of one closed before).
            if (m_windowWatch)
                m_windowWatch->note(*window);
        }
    }

    // The window manager's active window; nothing when it does not keep one
    // (no EWMH window manager), NONE when it says no window is active.
    std::optional<xcb_window_t> activeWindowProperty()
    {
        const auto reply = property(m_root, m_activeWindowAtom, XCB_ATOM_WINDOW);
        if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32
            || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }

    xcb_window_t inputFocus()
    {
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    }

    // WM_CLASS holds "instance\0class\0".
    std::pair<QString, QString> windowClassNames(xcb_window_t window)
    {
        if (window == XCB_WINDOW_NONE)
            return {};
        const auto reply = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (!reply || reply->format != 8)
            return {};
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
        const QList<QByteArray> parts = value.split('\0');
        return {QString::fromLocal8Bit(parts.value(0)).trimmed(), QString::fromLocal8Bit(parts.value(1)).trimmed()};
    }

    // Without a window manager that names the active window: from the
    // focused window up to the first one that carries WM_CLASS.
    xcb_window_t focusedTopLevel() { return topLevelWithClass(inputFocus()); }

    // From `window` up to the first window that carries WM_CLASS.
    xcb_window_t topLevelWithClass(xcb_window_t window)
    {
        for (int step = 0; step < maxWalkUp; ++step) {
            if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == m_root)
                return XCB_WINDOW_NONE;
            const auto wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            if (wmClass && wmClass->type != XCB_ATOM_NONE)
                return window;
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree)
                return XCB_WINDOW_NONE;
            window = tree->parent;
        }
        return XCB_WINDOW_NONE;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    // Never mapped: the window the keyboard grab is asked about for.
    xcb_window_t m_unmapped = XCB_WINDOW_NONE;
    const QString m_ownExecutable;
    quint32 m_resourceMask = 0;
    quint32 m_ownClient = 0;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_clipboardAtom = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> m_textAtoms;
    xcb_atom_t m_windowTypeAtom = XCB_ATOM_NONE;
    xcb_atom_t m_supportingWmCheckAtom = XCB_ATOM_NONE;
    std::array<xcb_atom_t, 2> m_panelTypeAtoms{};
    // A panel a tray's menu opens beside.
    std::array<xcb_atom_t, 1> m_dockTypeAtoms{};
    QSize m_rootSize;
    std::array<xcb_atom_t, 4> m_menuTypeAtoms{};
    std::array<xcb_atom_t, 3> m_passiveTypeAtoms{};
    // Which of the windows a text may be for were closed since.
    std::unique_ptr<TextInjectionWindowWatch> m_windowWatch;
    std::optional<quint32> m_watchedClient;
    std::function<void()> m_onFetch;
    std::optional<quint32> m_lastForeign;
    std::function<void()> m_onActiveChange;
    // Opened at the first paste or typing.
    std::unique_ptr<TextInjectionPasteKeys> m_pasteKeys;
    std::unique_ptr<TextInjectionKeymap> m_keymap;
};

} // namespace

bool TextInjectionDesktop::isTerminalWindowClass(const QString &instance, const QString &className)
{
    // Window classes as these terminals set them, lower-cased.
    static const QSet<QString> terminals = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
        QStringLiteral("urxvt-unicode"), QStringLiteral("rxvt-unicode"), QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"), QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("kitty"), QStringLiteral("alacritty"), QStringLiteral("tilix"), QStringLiteral("terminator"),
        QStringLiteral("mate-terminal"), QStringLiteral("lxterminal"), QStringLiteral("qterminal"),
        QStringLiteral("terminology"), QStringLiteral("sakura"), QStringLiteral("guake"), QStringLiteral("tilda"),
        QStringLiteral("st"), QStringLiteral("st-256color"), QStringLiteral("foot"), QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("kgx"), QStringLiteral("org.gnome.console"),
        QStringLiteral("deepin-terminal"), QStringLiteral("x-terminal-emulator"), QStringLiteral("roxterm"),
        QStringLiteral("io.elementary.terminal"), QStringLiteral("cool-retro-term"), QStringLiteral("ptyxis")};
    return terminals.contains(className.toLower()) || terminals.contains(instance.toLower());
}

std::unique_ptr<TextInjectionDesktop> TextInjectionDesktop::create()
{
    xcb_connection_t *connection = ZidiX11Keyboard::applicationConnection();
    const quint32 root = ZidiX11Keyboard::applicationRootWindow();
    if (!connection || !root)
        return nullptr;
    return std::make_unique<X11Desktop>(connection, root);
}
