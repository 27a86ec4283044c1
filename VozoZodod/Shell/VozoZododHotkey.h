#pragma once

#include "RedaZav/Hotkeys/ZidiHotkeyDescriptor.h"

#include <QString>

// The one system-wide dictation shortcut and the way every text names it.
// Command is grabbed as Super on X11 (see ZidiGlobalHotkeyManager), so the
// combination the user presses is Super+Alt+V.
namespace VozoZododHotkey {

// V with Command and Option.
inline constexpr ZidiHotkeyDescriptor descriptor{9, ZidiHotkeyDescriptor::cmdOptionFlag};

inline QString displayName()
{
    return QStringLiteral("Super+Alt+V");
}

} // namespace VozoZododHotkey
