/*
 * Reads the X server's keyboard mapping, modifier mapping and pressed-key bits through xcb, and
 * finds Qt's own connection, root window and display name. The replies are flat arrays, so the
 * work is mostly index arithmetic over rows of keycodes. One keysym search feeds both the keycode
 * and the modifier lookup, and the latter in turn tells the held modifiers from the locking ones.
 * Nothing is cached: a changed keymap shows up at the next call, and callers keep no pointer into
 * a reply.
 */
#include "ZidiX11Keyboard.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Every keycode that produces `keysym`, ordered by the column it sits in.
std::vector<quint8> keycodesForKeysym(xcb_connection_t *connection, quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    // Both ends of the range count: keycodes 8 to 255 make 248, which still fits the request's
    // 8-bit field.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(count)), nullptr));
    // A failed request looks the same to the callers as a keysym that no key has.
    if (!reply)
        return {};
    const int perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    std::vector<quint8> found;
    // Columns form the outer loop so that unshifted matches come first; keycodeForKeysym relies on
    // that by taking the front. With 7 keysyms per keycode and a first keycode of 8, column 1 of
    // keycode 38 is at 30 * 7 + 1 = 211. A keycode with the keysym in two columns is listed twice.
    for (int column = 0; column < perKeycode; ++column) {
        for (int index = 0; index < count; ++index) {
            const int at = index * perKeycode + column;
            if (at < total && keysyms[at] == keysym)
                found.push_back(quint8(first + index));
        }
    }
    return found;
}

} // namespace

namespace ZidiX11Keyboard {

std::optional<quint8> keycodeForKeysym(xcb_connection_t *connection, quint32 keysym)
{
    if (!connection)
        return std::nullopt;
    const std::vector<quint8> keycodes = keycodesForKeysym(connection, keysym);
    if (keycodes.empty())
        return std::nullopt;
    // The lowest column wins, and within it the lowest keycode.
    return keycodes.front();
}

quint16 modifierMaskForKeysym(xcb_connection_t *connection, quint32 keysym)
{
    if (!connection)
        return 0;
    const std::vector<quint8> keycodes = keycodesForKeysym(connection, keysym);
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply || keycodes.empty())
        return 0;
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    quint16 mask = 0;
    // The map has eight rows: Shift, Lock, Control, then Mod1 to Mod5. A match in row 4 sets 1 <<
    // 4 = 0x10, the Mod2 bit; matches in several rows are combined. Zero marks an unused slot.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t keycode = map[modifier * perModifier + slot];
            for (const quint8 wanted : keycodes) {
                if (keycode != 0 && keycode == wanted)
                    mask |= quint16(1u << modifier);
            }
        }
    }
    return mask;
}

std::optional<std::bitset<256>> keysDown(xcb_connection_t *connection)
{
    if (!connection)
        return std::nullopt;
    return keysDown(connection, xcb_query_keymap(connection).sequence);
}

std::bitset<256> heldModifierKeys(xcb_connection_t *connection)
{
    std::bitset<256> keys;
    if (!connection)
        return keys;
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return keys;
    // A lock keysym mapped to no modifier adds 0 here. With Num Lock on Mod2 and Scroll Lock
    // unmapped, locks is 0x02 | 0x10 = 0x12, so rows 1 and 4 are passed over whole, along with any
    // other key sharing them.
    const quint16 locks = XCB_MOD_MASK_LOCK | modifierMaskForKeysym(connection, XK_Num_Lock)
        | modifierMaskForKeysym(connection, XK_Scroll_Lock);
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (locks & (1u << modifier))
            continue;
        for (int slot = 0; slot < perModifier; ++slot) {
            if (const xcb_keycode_t keycode = map[modifier * perModifier + slot])
                keys[keycode] = true;
        }
    }
    return keys;
}

std::optional<std::bitset<256>> keysDown(xcb_connection_t *connection, unsigned int askedSequence)
{
    if (!connection)
        return std::nullopt;
    // The cookie is nothing but the sequence number, so it can be rebuilt from it. This blocks
    // until the answer is in, and an answer can be collected only once.
    XcbReply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap_cookie_t{askedSequence}, nullptr));
    if (!reply)
        return std::nullopt;
    std::bitset<256> down;
    // The reply packs 256 keys into 32 bytes, lowest bit first: keycode 38 is bit 6 of byte 4.
    for (int keycode = 0; keycode < 256; ++keycode)
        down[std::size_t(keycode)] = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
    return down;
}

xcb_connection_t *applicationConnection()
{
    // qGuiApp is null before the application object exists, and the interface is null on other
    // platforms. The connection stays Qt's, so callers must not close it.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

quint32 applicationRootWindow()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return 0;
    if (Display *display = x11->display())
        return quint32(DefaultRootWindow(display));
    // Without an Xlib display to name the default screen, the first screen the server lists is
    // used.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
    return screens.rem > 0 ? screens.data->root : 0;
}

QByteArray applicationDisplayName()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    // The QByteArray copies the text, which otherwise belongs to the display.
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

} // namespace ZidiX11Keyboard
