#pragma once

#include <QList>

// Hides and shows the other applications' windows, for the app menu's "Hide
// Others" and "Show All". Works through the window manager's EWMH hints:
// normal windows of other clients on the current desktop are iconified, and
// "Show All" restores the ones hidden that way. GUI thread only.
class ZidiOtherWindows
{
public:
    // An X11 display with an EWMH window manager that lists its clients.
    static bool isSupported();
    // Iconifies the other clients' visible normal windows on the current
    // desktop; returns how many.
    int hideOthers();
    // Restores the windows hideOthers() hid and that still exist.
    int showAll();

private:
    QList<quint32> m_hidden;
};
