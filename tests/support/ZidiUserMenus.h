#pragma once

#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <iterator>
#include <vector>

// Menus opened and closed on the test desktop as a user does: a click where
// the menu opens, Escape to close it. Link vz_x11_test_client and
// vz_injection_target.
namespace ZidiUserMenus {

// How long a person keeps the mouse button down in a click.
constexpr int clickMs = 120;

// Whether a client other than the caller's test clients holds the keyboard,
// as an open menu does.
inline bool keyboardIsHeld()
{
    return ZidiX11TestClient().keyboardHeldByAnother();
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
    return target.waitForLine("menu 1") && QTest::qWaitFor(keyboardIsHeld, ZidiInjectionTarget::answerWaitMs);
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
    return QTest::qWaitFor(keyboardIsHeld, ZidiInjectionTarget::answerWaitMs);
}

// The window manager's menu of the active window, opened by its keys
// (Alt+Space; jwm's are Alt+F2) with the pointer away from it, on the bare
// desktop; true once it holds the keyboard. Pressed again when nothing
// came of it: openbox misses its key binding when the keyboard the keys
// come from has just changed (the first synthesised keys of a run). The
// last press is given the time any answer of a program has: a window
// manager starved of the processor shows its menu late.
inline bool openWindowMenu(ZidiX11TestClient &user)
{
    const std::optional<QPoint> desktop = user.bareDesktopPoint();
    if (!desktop)
        return false;
    user.movePointer(*desktop);
    constexpr int presses = 3;
    for (int press = 1; press <= presses; ++press) {
        user.tap({XK_Alt_L, user.windowManagerName() == "JWM" ? quint32(XK_F2) : quint32(XK_space)});
        if (QTest::qWaitFor(keyboardIsHeld, press < presses ? 5000 : ZidiInjectionTarget::answerWaitMs))
            return true;
    }
    qWarning("the window menu did not take the keyboard after %d presses of its keys", presses);
    return false;
}

// A submenu of the open menu opened by the keys, as a user goes down its
// items and right into the first that has one; true once it shows beside
// the menu. Each key is given the time the window manager takes for it,
// however busy the machine: the next item's keys go only once the menu
// has been drawn anew for the last Down, which also tells that the Right
// before it was taken (the window manager takes its keys in order), so a
// submenu shown late is never hidden by keys sent after it.
inline bool openSubmenuByKeys(ZidiX11TestClient &user)
{
    // What shows on the screen: a window manager keeps windows of its own
    // mapped off it, and moves one on to it as a submenu.
    const auto shows = [&user](quint32 window) { return !user.pixels(window).isEmpty(); };
    const auto shownNow = [&] {
        const std::vector<quint32> all = user.menus();
        std::vector<quint32> shown;
        std::copy_if(all.begin(), all.end(), std::back_inserter(shown), shows);
        return shown;
    };
    // What showed when the menu opened: the menu, and on some window
    // managers the first item's submenu with it, hidden as the user goes down.
    std::vector<quint32> atFirst;
    // What showed before the last Right. A submenu is a window that shows
    // now and did not show then (the first item's submenu shown again), or
    // did not show when the menu opened: one opened by a Down may show a
    // moment after the menu is drawn anew, and so before that Right.
    std::vector<quint32> before;
    const auto newOneShows = [&] {
        const std::vector<quint32> now = shownNow();
        const auto showed = [](const std::vector<quint32> &windows, quint32 window) {
            return std::find(windows.begin(), windows.end(), window) != windows.end();
        };
        return std::any_of(now.begin(), now.end(), [&](quint32 window) {
            return !showed(atFirst, window) || !showed(before, window);
        });
    };
    // Why no submenu came, for the failure that follows.
    const auto failed = [&](const char *why, int item) {
        const auto list = [&](const std::vector<quint32> &windows) {
            QStringList ids;
            for (quint32 each : windows)
                ids << QString::number(each, 16);
            return ids.join(QStringLiteral(", "));
        };
        qWarning("no submenu by the keys: %s at item %d; shown when the menu opened: %s; before the last Right: %s; now: %s",
                 why, item, qPrintable(list(atFirst)), qPrintable(list(before)), qPrintable(list(shownNow())));
        return false;
    };
    // It may take the keyboard before it shows.
    if (!QTest::qWaitFor([&] { return !(atFirst = shownNow()).empty(); }, ZidiInjectionTarget::answerWaitMs))
        return failed("no menu shows", 0);
    before = atFirst;
    constexpr int items = 12; // more than any window manager's menu here has
    // The menus as drawn: which of them takes the keys is the window
    // manager's to say (the menu, or a submenu shown with it), so a Down
    // was taken once any of them is drawn anew or hidden.
    const auto drawnNow = [&] {
        std::vector<QByteArray> drawn;
        for (quint32 window : before)
            drawn.push_back(user.pixels(window));
        return drawn;
    };
    for (int item = 0; item < items; ++item) {
        if (before.empty())
            return failed("the menu closed", item);
        const std::vector<QByteArray> drawn = drawnNow();
        user.tap({XK_Down});
        if (!QTest::qWaitFor([&] { return newOneShows() || drawnNow() != drawn; }, ZidiInjectionTarget::answerWaitMs))
            return failed("no menu was drawn anew for Down", item);
        if (newOneShows())
            return true;
        before = shownNow();
        user.tap({XK_Right});
    }
    return failed("no item had a submenu", items);
}

// One of the window manager's menus, by name: "desktop" or "window menu"
// (openDesktopMenu, openWindowMenu), with "'s submenu" after it a submenu
// of it opened by the keys too; true once it shows. False for another name.
inline bool openWindowManagers(ZidiX11TestClient &user, const QString &which)
{
    const bool submenu = which.endsWith(QLatin1String("'s submenu"));
    const QString menu = submenu ? which.chopped(10) : which;
    if (menu != QLatin1String("desktop") && menu != QLatin1String("window menu"))
        return false;
    return (menu == QLatin1String("desktop") ? openDesktopMenu(user) : openWindowMenu(user))
        && (!submenu || openSubmenuByKeys(user));
}

// A popup inside the GTK target's window that takes its focus and grabs
// nothing: the "More" button's popover, opened with a click, the entry's
// emoji chooser, opened with Ctrl+. in the focused entry, or the "Jump"
// button's popover, opened with a click, which hands the focus on to the
// notes as it closes; true once the focus is in it.
enum class Popover { menuButton, emojiChooser, handsTheFocusOn };
inline bool openPopover(ZidiInjectionTarget &target, ZidiX11TestClient &user, Popover which)
{
    target.forgetLines();
    if (which == Popover::emojiChooser) {
        user.tap({XK_Control_L, XK_period});
    } else {
        const QList<QByteArray> at =
            target.ask(which == Popover::menuButton ? "where-menu popover" : "where-menu jump", "menu-at");
        if (at.size() < 2)
            return false;
        user.movePointer(QPoint(at.at(0).toInt(), at.at(1).toInt()));
        user.click(1, clickMs);
    }
    return target.waitForLine("popover 1");
}

// The popover closed with Escape (the one that hands the focus on, by
// pressing its button with Return); true once the focus left it.
inline bool closePopover(ZidiInjectionTarget &target, ZidiX11TestClient &user, Popover which = Popover::menuButton)
{
    target.forgetLines();
    user.tap({which == Popover::handsTheFocusOn ? quint32(XK_Return) : quint32(XK_Escape)});
    return target.waitForLine("popover 0");
}

// The open menu closed with Escape, pressed again while a menu holds the
// keyboard (some close a submenu at a time); true once nothing holds it.
inline bool close(ZidiX11TestClient &user)
{
    for (int level = 0; level < 3; ++level) {
        user.tap({XK_Escape});
        if (QTest::qWaitFor([] { return !keyboardIsHeld(); }, 5000))
            return true;
    }
    return false;
}

// For a test's end, whatever failed: a menu still open closed, so that it
// holds no keyboard from what runs next.
inline void closeAnyLeftOpen(ZidiX11TestClient &user)
{
    if (keyboardIsHeld())
        close(user);
}

} // namespace ZidiUserMenus
