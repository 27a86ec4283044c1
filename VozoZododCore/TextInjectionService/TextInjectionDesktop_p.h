#pragma once

#include "TextInjectionClipboardSnapshot_p.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What text injection needs from the display server: who is in front, who
// holds the keyboard, where a paste would go, the synthesised paste itself
// and word of the target fetching the clipboard. GUI thread only; each call
// is at most a few round trips to the server.
class TextInjectionDesktop
{
public:
    struct Frontmost
    {
        std::optional<QString> appName; // absent for this program or a nameless one; see applicationName()
        qint64 pid = 0;                 // 0 when the window does not say
    };

    // The X client a paste would reach, by its resource base, and whether
    // it is a terminal: there Ctrl+V is a literal ^V, and the text is typed
    // instead of pasted (typeText).
    struct PasteTarget
    {
        quint32 client = 0;
        bool isThisProgram = false;
        bool isTerminal = false;
        // The process of its window (_NET_WM_PID), when the window says and
        // runs on this host; 0 otherwise.
        qint64 pid = 0;
        // The display server's process, which hands the text over: by the
        // credentials of a local connection to it; 0 otherwise.
        qint64 displayServerPid = 0;
    };

    // Whether an application is a terminal, by its window class (instance
    // or class name, any case).
    static bool isTerminalWindowClass(const QString &instance, const QString &className);

    // The name of the application a window of this class belongs to: the
    // Name of its installed desktop entry (the one whose StartupWMClass is
    // the class, else the one named after it), else the class itself, else
    // the instance; nothing when both are empty. GUI thread only.
    static std::optional<QString> applicationName(const QString &instance, const QString &className);

    virtual ~TextInjectionDesktop() = default;

    virtual Frontmost frontmost() = 0;
    // Who holds the keyboard grab, told by what shows on the screen (the
    // topmost popup); docks, panels, tooltips, notifications, drag icons
    // and our own windows are passed over. The active window is the focused
    // one without a window manager that names it. `free`: nobody, or this program (an open
    // popup or menu of ours). A menu (or a list of choices) open: a small
    // popup (override-redirect, or the window manager's own) that covers no
    // screen and is the window manager's own (its interface: window menu,
    // desktop menu, their submenus), or is beside the pointer, beside or
    // over the active window or the window it belongs to (or a panel, as a
    // tray's menu is), or beside another such menu (a submenu), whatever
    // its toolkit calls it;
    // `menuOfActiveWindow` when the program that owns the active window
    // opened it, `otherMenu` when another program or the window manager
    // did. Such a menu also counts while it holds only the pointer (an
    // xterm's does, its program giving it the keys meanwhile).
    // `nothingShown`: another client holds the keyboard and no popup
    // shows what for: a menu about to show or just gone (a
    // toolkit grabs before its popup maps and lets go after it is hidden),
    // or a prompt that is the active window itself or shows no window;
    // looked at again for a moment, it is then `secure`. `secure`: another
    // client holds it with a window that covers the screen (a lock screen)
    // or a popup that is no menu on top (a prompt, away from all of these);
    // keystrokes would go to it. Which client holds a grab is not
    // something the server tells: when unsure, not a menu.
    enum class KeyboardHolder { free, menuOfActiveWindow, otherMenu, nothingShown, secure };
    virtual KeyboardHolder keyboardHolder() = 0;
    // Nothing when no window has the keyboard focus.
    virtual std::optional<PasteTarget> pasteTarget() = 0;
    // Which keys are down now, as the server's key map has it (wherever
    // their presses went); none when that can't be asked. Modifiers alone
    // (Shift, Control, Alt, Super...) are what a user may keep down on
    // purpose, between two presses of a shortcut.
    enum class HeldKeys { none, modifiersOnly, others };
    virtual HeldKeys heldKeys() = 0;
    // Sends Ctrl+V to the focused window, any modifier the user holds let
    // go for it and put back after only while the user still holds it
    // (TextInjectionPasteKeys), so that the target sees the paste key
    // alone; false when it cannot be synthesised.
    virtual bool postPaste() = 0;
    // Types `text` into the focused window key by key, with its modifiers
    // set aside as for postPaste(); characters the keyboard lacks go through
    // spare keycodes mapped before the first key (TextInjectionKeymap), each
    // key chosen for the keyboard's active group and locked modifiers, which
    // stay as they are. No selection is touched.
    enum class Typing {
        typed,
        notSent,         // the keys could not be synthesised
        tooManyMissing,  // more distinct characters the keyboard lacks than spare keycodes: nothing typed
        keyboardState,   // a latched modifier or group, or a Caps Lock that upper-cases a spare code: nothing typed
    };
    virtual Typing typeText(const QString &text) = 0;
    // Calls `onFetch` when `client` asks for the text on the clipboard (a
    // request for the list of types or for another type, such as the
    // clipboard managers' hint, does not count); nothing stops watching.
    virtual void watchClipboardFetches(std::optional<quint32> client, std::function<void()> onFetch) = 0;
    // What the clipboard (or the PRIMARY selection) holds now, read from
    // its owner without waiting on it here (TextInjectionClipboardSnapshot::read).
    virtual QFuture<TextInjectionClipboardSnapshot> readSelection(TextInjectionClipboardSnapshot::Selection selection) = 0;
    // The window that owns that selection now, as the display server says
    // (no other program is asked); 0 when none.
    virtual quint32 selectionOwner(TextInjectionClipboardSnapshot::Selection selection) = 0;

    // The window the window manager names active: absent without one that
    // keeps it (or when none is active); `isOurs` for this program's windows,
    // `isOurTrayPanel` for another program's dock or desktop window that
    // holds one of ours (the panel our tray icon is embedded in, which some
    // window managers activate when the icon is clicked): nobody types
    // there. A dock or desktop window without one of ours is the user's
    // like any other.
    struct ActiveWindow
    {
        quint32 window = 0;
        bool isOurs = false;
        bool isOurTrayPanel = false;
    };
    virtual std::optional<ActiveWindow> activeWindow() = 0;
    // The last window of another program that was active while this object
    // watched (from its creation on), the panel holding our tray icon passed
    // over; absent when there was none or it was closed since.
    virtual std::optional<quint32> lastForeignActiveWindow() = 0;
    // A note of the window a text is for, as it is now: the window that was
    // made active under this id while this object watched, if it is not
    // closed since, else whatever has the id now. Asked with the note,
    // textWindowClosed() says whether that window has been closed since,
    // also when its id names a new window since, or the window manager
    // still names it active.
    virtual quint64 noteTextWindow(quint32 window) = 0;
    virtual bool textWindowClosed(quint64 note) = 0;
    // Whether `window` is transient for `owner` (WM_TRANSIENT_FOR), or for
    // a window transient for it (a dialog over a dialog over it).
    virtual bool isTransientFor(quint32 window, quint32 owner) = 0;
    // Asks the window manager to activate `window`; false when the window no
    // longer exists or there is no window manager to ask.
    virtual bool requestActivation(quint32 window) = 0;
    // Calls `onChange` whenever the window manager names another active
    // window; an empty function stops watching.
    virtual void watchActiveWindow(std::function<void()> onChange) = 0;

    // Nothing when the application does not run on X11.
    static std::unique_ptr<TextInjectionDesktop> create();
};
