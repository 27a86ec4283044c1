#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <bitset>
#include <optional>

struct xcb_connection_t;

// Small lookups in the X server's current keyboard and modifier maps, shared
// by the hotkey grabs and the synthesised paste. Any thread, with a connection
// that thread may use; each call is one round trip.
namespace ZidiX11Keyboard {

// The keycode that produces `keysym`; a keycode where it is the unshifted
// symbol wins over one where it needs a modifier. Nothing when no key has it.
std::optional<quint8> keycodeForKeysym(xcb_connection_t *connection, quint32 keysym);

// The modifier bit (Mod1..Mod5 mask) that the key producing `keysym` is
// mapped to, 0 when it is mapped to none (Num_Lock is usually Mod2, Super Mod4).
quint16 modifierMaskForKeysym(xcb_connection_t *connection, quint32 keysym);

// The keys the server has down now, by keycode (its key map, whoever's
// window the presses and releases went to); nothing when it does not answer.
std::optional<std::bitset<256>> keysDown(xcb_connection_t *connection);
// The same, answered to a question sent before (xcb_query_keymap's
// sequence number), so that the caller can take the answer when it likes.
std::optional<std::bitset<256>> keysDown(xcb_connection_t *connection, unsigned int askedSequence);
// The keycodes of the keys that change the modifiers while held (Shift,
// Control, Alt, Super, AltGr...), not those that lock them (Caps Lock, Num
// Lock): what would turn one key into another shortcut.
std::bitset<256> heldModifierKeys(xcb_connection_t *connection);

// The application's own X11 connection (Qt's); nothing on another platform.
xcb_connection_t *applicationConnection();
// The root window of Qt's default screen, 0 without an X11 connection.
quint32 applicationRootWindow();
// The name of the display Qt's connection went to, for a connection of
// one's own to the same server; empty when it doesn't say ($DISPLAY then).
QByteArray applicationDisplayName();

} // namespace ZidiX11Keyboard
