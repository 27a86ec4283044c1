#pragma once

#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QByteArray>
#include <QPoint>
#include <QTest>

#include <X11/keysym.h>

// Menus opened and closed on the test desktop as a user does: a click where
// the menu opens, Escape to close it. Link vz_x11_test_client and
// vz_injection_target.
namespace ZidiUserMenus {

// How long a person keeps the mouse button down in a click.
constexpr int clickMs = 120;

// Whether a client other than the caller's test clients holds the keyboard,
// as an open menu does: a grab of its own is tried and let go at once.
inline bool keyboardIsHeld()
{
    ZidiX11TestClient probe;
    if (!probe.grabKeyboard())
        return true;
    probe.ungrabKeyboard();
    return false;
}

// A menu of `target`'s window opened with a click where the target says it
// opens ("where-menu <which>": the GTK target's menu bar, the Qt target's
// field's context menu or list of choices); true once it shows and holds
// the keyboard.
inline bool openInWindow(ZidiInjectionTarget &target, ZidiX11TestClient &user, const QByteArray &which = {})
{
    const QList<QByteArray> at = target.ask(which.isEmpty() ? QByteArray("where-menu") : "where-menu " + which, "menu-at");
    if (at.size() < 2)
        return false;
    user.movePointer(QPoint(at.at(0).toInt(), at.at(1).toInt()));
    user.click(quint8(at.value(2, "1").toInt()), clickMs);
    return target.waitForLine("menu 1") && QTest::qWaitFor(keyboardIsHeld, 10000);
}

// The window manager's own menu, opened with a click on the bare desktop
// (openbox's with the right button, jwm's with the left); true once it
// holds the keyboard.
inline bool openDesktopMenu(ZidiX11TestClient &user)
{
    const std::optional<QPoint> desktop = user.bareDesktopPoint();
    if (!desktop)
        return false;
    user.movePointer(*desktop);
    user.click(user.windowManagerName() == "JWM" ? 1 : 3, clickMs);
    return QTest::qWaitFor(keyboardIsHeld, 10000);
}

// The open menu closed with Escape; true once nothing holds the keyboard.
inline bool close(ZidiX11TestClient &user)
{
    user.tap({XK_Escape});
    return QTest::qWaitFor([] { return !keyboardIsHeld(); }, 10000);
}

// For a test's end, whatever failed: a menu still open closed, so that it
// holds no keyboard from what runs next.
inline void closeAnyLeftOpen(ZidiX11TestClient &user)
{
    if (keyboardIsHeld())
        close(user);
}

} // namespace ZidiUserMenus
