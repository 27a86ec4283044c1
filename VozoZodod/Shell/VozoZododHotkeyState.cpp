#include "VozoZodod/Shell/VozoZododHotkeyState.h"

VozoZododHotkeyState &VozoZododHotkeyState::shared()
{
    static VozoZododHotkeyState state;
    return state;
}

void VozoZododHotkeyState::setAvailability(Availability availability)
{
    if (m_availability == availability)
        return;
    m_availability = availability;
    Q_EMIT availabilityChanged();
}
