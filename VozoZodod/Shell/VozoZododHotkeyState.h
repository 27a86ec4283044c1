#pragma once

#include <QObject>

// Whether the dictation shortcut is this copy's now. The delegate registers
// it at launch and, while another client holds it (often a second copy of
// the app that is about to end), tries again every few seconds; every text
// that tells the user to press it reads this, so it never sends the user to
// a shortcut that does nothing. Process-wide, GUI thread.
class VozoZododHotkeyState final : public QObject
{
    Q_OBJECT

public:
    enum class Availability {
        registered,
        // Another application (or copy of this one) holds it.
        takenByAnotherClient,
        // It cannot be had here at all (no X11 display, no such key).
        unavailable,
    };

    static VozoZododHotkeyState &shared();

    // Registered until the delegate says otherwise: views shown without it
    // (tests, pictures) name the shortcut as usual.
    Availability availability() const { return m_availability; }
    void setAvailability(Availability availability);

Q_SIGNALS:
    void availabilityChanged();

private:
    Availability m_availability = Availability::registered;
};
