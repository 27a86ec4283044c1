#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <vector>

struct xcb_connection_t;

// A second X client for tests and benchmarks: it grabs keys the way another
// application would, and types through XTest as a user would. Opens its own
// connection to $DISPLAY; any key it still holds is released when it ends.
class ZidiX11TestClient
{
public:
    // Where its keys come from: the XTest keyboard (what every synthesised
    // key shares), or the X server's own keyboard device, as a person's
    // keyboard is a device of its own.
    enum class Keyboard { xtest, server };

    explicit ZidiX11TestClient(Keyboard keyboard = Keyboard::xtest);
    ~ZidiX11TestClient();
    ZidiX11TestClient(const ZidiX11TestClient &) = delete;
    ZidiX11TestClient &operator=(const ZidiX11TestClient &) = delete;

    bool isConnected() const;
    xcb_connection_t *connection() const { return m_connection; }
    quint32 root() const { return m_root; }

    // A passive grab on the root window with exactly these modifiers; false
    // when the server refuses it (another client holds it).
    bool grabKey(quint32 keysym, quint16 modifiers);
    void ungrabKey(quint32 keysym, quint16 modifiers);

    // An active grab of the whole keyboard, as a lock screen or a passphrase
    // prompt holds it; false when someone else holds it already.
    bool grabKeyboard();
    void ungrabKeyboard();
    // Whether another client holds the keyboard (an open menu, a lock
    // screen), asked without taking it even for a moment: a probe that
    // grabs could make that client's own grab fail as it opens.
    bool keyboardHeldByAnother();

    void press(quint32 keysym);
    void release(quint32 keysym);
    // Presses the keys in order and releases them in reverse order.
    void tap(std::initializer_list<quint32> keysyms);
    // As a person presses a shortcut: the keys down in order, kept down
    // `holdMs` (this thread's events go on meanwhile), then up in reverse.
    void hold(std::initializer_list<quint32> keysyms, int holdMs);
    // Presses and releases a lock key (Num_Lock, Caps_Lock) to switch it.
    void toggle(quint32 lockKeysym);
    // The current modifier and lock state (Shift, Lock, Control, Mod1..Mod5 bits).
    quint16 modifierState() const;
    // A plain top-level window of this client with the given WM_CLASS,
    // mapped; 0 when it could not be made. Destroyed with the client.
    // `overrideRedirect`: one the window manager leaves alone, where it is
    // and above the others, as a lock screen's or a popup's.
    quint32 createWindow(const QRect &geometry, const QByteArray &wmClass, bool overrideRedirect = false);
    // Sets `window`'s (of any client) _NET_WM_WINDOW_TYPE to the named type
    // ("_NET_WM_WINDOW_TYPE_DOCK", "..._DESKTOP"), as a panel or a desktop
    // sets it on its own window.
    void setWindowType(quint32 window, const QByteArray &type);
    // Puts `window` (of any client) inside `parent` at `position`, as a tray
    // panel takes in a tray icon's window.
    void reparent(quint32 window, quint32 parent, const QPoint &position);
    // Unmaps `window` (of any client), as a toolkit hides its popup.
    void hide(quint32 window);
    // Whether the window is mapped and visible (not iconified or withdrawn).
    bool isViewable(quint32 window) const;
    // Whether window `upper` (of any client) is stacked above window
    // `lower`, in the server's order of the root's children that hold them
    // (a window manager's frames): the one a person sees where they overlap.
    bool isStackedAbove(quint32 upper, quint32 lower) const;
    // Asks the window manager to make `window` (of any client) the active
    // one, as a task bar does when the user clicks its entry.
    void activate(quint32 window);
    // Asks `window` (of any client) to close, as its title bar's close
    // button does (WM_DELETE_WINDOW).
    void requestClose(quint32 window);
    // The window the window manager names active (_NET_ACTIVE_WINDOW); 0
    // when it names none.
    quint32 activeWindow() const;
    // The window holding the keyboard focus (a window manager's frame
    // passes it on to the client window it holds).
    quint32 inputFocus() const;
    // The whole screen: the root window's size.
    QRect screen() const;
    // The name the window manager gives itself ("Openbox", "JWM").
    QByteArray windowManagerName() const;
    // A point of the screen where the desktop shows, under no window;
    // nothing when windows cover it all.
    std::optional<QPoint> bareDesktopPoint() const;
    // The override-redirect windows that show (menus, tooltips, lock
    // screens: the window manager's frames aside), bottom to top.
    std::vector<quint32> popups() const;
    // The menus that show, bottom to top: override-redirect windows and
    // those that call themselves menus, as a window manager's own do.
    std::vector<quint32> menus() const;
    // What `window` shows now on the screen (the pixels of its part on
    // it); empty when it is gone or off the screen. Compared, it tells
    // when a client drew it anew.
    QByteArray pixels(quint32 window) const;

    // The pointer, moved and clicked through XTest as a user would.
    void movePointer(const QPoint &screenPosition);
    void pressButton(quint8 button = 1);
    void releaseButton(quint8 button = 1);
    // As a person clicks: the button down, kept down `holdMs` (this
    // thread's events go on meanwhile), then up.
    void click(quint8 button, int holdMs);
    QPoint pointerPosition() const;
    // Starts noting when another client's grab takes the pointer away from
    // `window`, as a window manager's grab does when it begins a move the
    // window asked for.
    void watchPointerGrabs(quint32 window);
    // Whether that happened since the watch began (what the server sent so far).
    bool pointerWasGrabbed();
    // Where `window`'s top-left corner is on the screen now, as the server
    // has it: a window manager that moves a frame may tell the client only
    // when the move ends.
    QPoint screenPosition(quint32 window) const;

    // Waits until the server has handled everything sent so far.
    void sync() const;

    // Every keyboard (the master and each device) with a key down, and
    // the keycodes it has down; empty when no key is down anywhere.
    QByteArray keysDownAnywhere() const;

    // Starts noting the key presses and focus changes `window` gets, as the
    // window the user types in sees them.
    void watchKeyboard(quint32 window);
    struct KeyboardSeen
    {
        std::vector<quint8> pressed; // keycodes, in order
        int focusLost = 0;
    };
    // What `window` got since the watch began (what the server sent so far).
    KeyboardSeen keyboardSeen();

    // From now on, the input extension's raw key presses come to this
    // client, from any device, whoever has the focus.
    void watchKeyPresses();
    // Waits, blocking this thread, until a press of `keysym` is seen; false
    // after `timeoutMs`. For a thread of its own.
    bool waitForKeyPress(quint32 keysym, int timeoutMs);

private:
    void fakeKey(quint8 type, quint32 keysym);
    quint32 atom(const QByteArray &name) const;
    // The child of the root that holds `window` (its frame, or itself).
    quint32 rootChildOf(quint32 window) const;
    // Waits `holdMs` with this thread's events going on: how long a person
    // keeps a key or a button down.
    static void keepDown(int holdMs);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    // The server's own keyboard device; 0 for the XTest keyboard.
    quint8 m_device = 0;
    quint8 m_inputOpcode = 0;
    quint8 m_inputFirstEvent = 0;
    quint32 m_watchedKeyboard = 0;
    KeyboardSeen m_seen;
    std::vector<quint32> m_held;
    std::vector<quint8> m_heldButtons;
    bool m_pointerGrabbed = false;
    // Never mapped: grabs asked for it only tell whether one is held.
    quint32 m_unmapped = 0;
};
