#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QDBusConnection>
#include <QString>

// Why assistive technologies could not be turned on.
struct ZidiAccessibilitySwitchError
{
    enum class Kind : unsigned char {
        // The session has no accessibility bus: its package is not installed.
        busMissing,
        // The accessibility bus refused the change or did not answer.
        refused,
    };

    Kind kind = Kind::refused;
    // The bus's own error message, for the log.
    QString detail;

    // For busMissing, what to install.
    QString description(ZidiLanguage language) const;
};

// The desktop's switch for assistive technologies, which dictation needs to
// type into other applications. The session's accessibility bus
// (org.a11y.Bus) holds it for the running session; where GNOME's interface
// settings are installed, their toolkit-accessibility key keeps it for later
// logins. Applications started before it was turned on may need a restart to
// join the bus.
//
// Every call blocks on the given bus (a short timeout bounds a wedged peer)
// and turnOn() also runs the gsettings tool: call them off the GUI thread
// where the wait matters. Any thread.
class ZidiAccessibilitySwitch
{
public:
    enum class State : unsigned char { on, off, busMissing };

    struct TurnedOn
    {
        // Also stored in the desktop's settings, for later logins.
        bool remembered = false;
    };

    explicit ZidiAccessibilitySwitch(QDBusConnection bus = QDBusConnection::sessionBus());

    // busMissing when the session bus has no accessibility bus to start, or
    // there is no session bus at all.
    State state() const;
    ZidiExpected<TurnedOn, ZidiAccessibilitySwitchError> turnOn() const;

private:
    QDBusConnection m_bus;
};
