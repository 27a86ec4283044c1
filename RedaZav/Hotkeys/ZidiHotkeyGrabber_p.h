#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Hotkeys/ZidiHotkeyDescriptor.h"
#include "RedaZav/Hotkeys/ZidiHotkeyError.h"

#include <functional>
#include <memory>

// The platform side of ZidiGlobalHotkeyManager: holds the grabs and reports a
// press of a grabbed combination by its identifier, from inside the
// platform's event handling on the GUI thread.
class ZidiHotkeyGrabber
{
public:
    using PressHandler = std::function<void(quint32 id)>;

    virtual ~ZidiHotkeyGrabber() = default;
    virtual ZidiExpected<void, ZidiHotkeyError> grab(quint32 id, const ZidiHotkeyDescriptor &descriptor) = 0;
    virtual void ungrab(quint32 id) = 0;

    // Nothing when the application has no X11 connection.
    static std::unique_ptr<ZidiHotkeyGrabber> create(PressHandler onPress);
};
