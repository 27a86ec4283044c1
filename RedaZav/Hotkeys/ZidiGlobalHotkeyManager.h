#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Hotkeys/ZidiHotkeyDescriptor.h"
#include "RedaZav/Hotkeys/ZidiHotkeyError.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ZidiHotkeyGrabber;

// System-wide keyboard shortcuts that fire while another application has the
// focus. Each registration grabs its key combination on the X server's root
// window (through the application's own X connection) and runs its action on
// the GUI thread, in a task of its own queued after the key event has been
// handled. Holding a shortcut down fires it once, and the keyboard is this
// program's until the shortcut's key is let go (the grab turns active at
// the press): none of the key's repeats reach the window with the focus,
// whatever modifiers are let go first, and that window keeps its focus.
//
// Create it once the QGuiApplication exists, on the xcb platform; elsewhere
// (Wayland without X11, offscreen) every registration is refused. It may be
// destroyed after the application object (the grabs went with its
// connection). GUI thread only. The manager writes no log: a caller whose
// registration is refused reports it.
class ZidiGlobalHotkeyManager final
{
public:
    using Action = std::function<void()>;

    ZidiGlobalHotkeyManager();
    ~ZidiGlobalHotkeyManager(); // releases every grab
    ZidiGlobalHotkeyManager(const ZidiGlobalHotkeyManager &) = delete;
    ZidiGlobalHotkeyManager &operator=(const ZidiGlobalHotkeyManager &) = delete;

    // The new registration's identifier, or why the combination cannot be
    // grabbed: another client owns it, this manager already holds it, the key
    // has no place on the current keyboard, or there is no X11 display.
    // Every call consumes an identifier, also a refused one.
    ZidiExpected<quint32, ZidiHotkeyError> registerHotkey(const ZidiHotkeyDescriptor &descriptor, Action action);
    // An identifier that is not registered is ignored.
    void unregister(quint32 id);
    // Releases every registration; identifiers keep counting on.
    void unregisterAll();

    quint32 nextID() const { return m_nextID; }

private:
    void runAction(quint32 id);

    quint32 m_nextID = 1;
    std::map<quint32, Action> m_handlers;
    // Queued actions are bound to this object, so they are dropped with the manager.
    QObject m_dispatchContext;
    // Owns the grabs (the platform's hot-key references) and the event filter.
    std::unique_ptr<ZidiHotkeyGrabber> m_grabber;
};
