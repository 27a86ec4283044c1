#pragma once

#include <QString>

// Why a global shortcut could not be registered, so the app can tell the
// user which combination to change and why.
struct ZidiHotkeyError
{
    enum class Kind {
        // Another application (or the desktop itself) already holds it.
        takenByAnotherClient,
        // This manager holds it already, under another registration.
        alreadyRegistered,
        // The key has no equivalent on the current keyboard layout, or the
        // code names no key that can be grabbed.
        noEquivalentKey,
        // No X11 display (Wayland without X11, offscreen).
        noDisplay,
    };

    Kind kind = Kind::takenByAnotherClient;

    QString description() const;

    friend bool operator==(const ZidiHotkeyError &, const ZidiHotkeyError &) = default;
};
