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
    static VozoZododHotkeyState &shared();

    // True until a registration is refused: views shown without the
    // delegate (tests, pictures) name the shortcut as usual.
    bool isRegistered() const { return m_registered; }
    void setRegistered(bool registered);

Q_SIGNALS:
    void registeredChanged(bool registered);

private:
    bool m_registered = true;
};
