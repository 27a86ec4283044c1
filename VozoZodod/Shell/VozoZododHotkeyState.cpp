#include "VozoZodod/Shell/VozoZododHotkeyState.h"

VozoZododHotkeyState &VozoZododHotkeyState::shared()
{
    static VozoZododHotkeyState state;
    return state;
}

void VozoZododHotkeyState::setRegistered(bool registered)
{
    if (m_registered == registered)
        return;
    m_registered = registered;
    Q_EMIT registeredChanged(registered);
}
