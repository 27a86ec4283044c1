#include "TextInjectionKeymap_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <QChar>
#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

bool isLatin1(char32_t character)
{
    return (character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff);
}

// The character a keysym types: Latin-1 ones and Unicode ones. Legacy
// keysyms of other scripts (a Turkish layout's `scedilla`) are not read:
// their characters go through a spare code instead, typed all the same.
char32_t characterOf(quint32 keysym)
{
    if (isLatin1(keysym))
        return keysym;
    if ((keysym & 0xff000000) == 0x01000000)
        return keysym & 0x00ffffff;
    return 0;
}

struct XkbDescDeleter
{
    void operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, XkbAllComponentsMask, True); }
};
using XkbDesc = std::unique_ptr<XkbDescRec, XkbDescDeleter>;

// The keyboard's state for the keys typed: the keys the user holds are
// let go for them (TextInjectionPasteKeys), so only what is locked counts.
struct KeyboardState
{
    int group = 0;
    unsigned int lockedModifiers = 0;
};

struct Key
{
    quint8 code = 0;
    bool shift = false;
};

// The key types, symbols, modifier keys and key names.
XkbDesc readMap(Display *x)
{
    XkbDesc map(XkbGetMap(x, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!map || !map->map || !map->map->modmap || XkbGetNames(x, XkbKeyNamesMask, map.get()) != Success
        || !map->names || !map->names->keys)
        return {};
    return map;
}

// The character a key types in `state`, with Shift or without, as a
// client's Xlib reads it: the level its type gives for the modifiers in the
// active group, then upper case where Lock is on and the type does not use
// it. 0 when none.
char32_t typedBy(XkbDescPtr map, int code, const KeyboardState &state, bool shift)
{
    const unsigned int modifiers = state.lockedModifiers | (shift ? ShiftMask : 0u);
    unsigned int consumed = 0;
    KeySym keysym = NoSymbol;
    if (!XkbTranslateKeyCode(map, KeyCode(code), XkbBuildCoreState(modifiers, state.group), &consumed, &keysym))
        return 0;
    if (modifiers & ~consumed & LockMask) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(keysym, &lower, &upper);
        keysym = upper;
    }
    return characterOf(quint32(keysym));
}

// Whether the keymap names the code as a key position. A code named only by
// its number (the evdev keycodes' "I" and digits, for codes no layout places)
// or not named at all is no key of the keyboard.
bool namesAKey(XkbDescPtr map, int code)
{
    const char *name = map->names->keys[code].name;
    if (name[0] == '\0')
        return false;
    if (name[0] != 'I')
        return true;
    for (int i = 1; i < XkbKeyNameLength && name[i] != '\0'; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return true;
    }
    return name[1] == '\0';
}

// A spare code's keysyms: one on each of the two levels of one group.
struct SpareCode
{
    quint8 code = 0;
    KeySym first = NoSymbol; // NoSymbol: the code emptied
    KeySym second = NoSymbol;
};

// Maps each code to its two keysyms, typed by the alphabetic type, which
// takes Caps Lock (Lock or Shift chooses the second level, both the first):
// no Lock upper-cases either. Synced: the server has the new map before
// any key sent after this.
bool mapCodes(Display *x, XkbDescPtr map, const std::vector<SpareCode> &codes)
{
    if (codes.empty())
        return true;
    if (map->map->num_types <= XkbAlphabeticIndex)
        return false;
    XkbMapChangesRec changes{};
    int lowest = 255;
    int highest = 0;
    for (const auto &[code, keysym, second] : codes) {
        int type = XkbAlphabeticIndex;
        if (keysym == NoSymbol) {
            if (XkbChangeTypesOfKey(map, code, 0, XkbGroup1Mask, nullptr, &changes) != Success)
                return false;
        } else {
            if (XkbChangeTypesOfKey(map, code, 1, XkbGroup1Mask, &type, &changes) != Success
                || XkbKeyNumSyms(map, code) < 2)
                return false;
            KeySym *keysyms = XkbKeySymsPtr(map, code);
            keysyms[0] = keysym;
            keysyms[1] = second;
        }
        lowest = std::min<int>(lowest, code);
        highest = std::max<int>(highest, code);
    }
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = KeyCode(lowest);
    changes.num_key_syms = quint8(highest - lowest + 1);
    if (!XkbChangeMap(x, map, &changes))
        return false;
    XSync(x, False);
    // The map's change notices are of no use here.
    while (XEventsQueued(x, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(x, &event);
    }
    return true;
}

} // namespace

QString TextInjectionKeymap::typedForm(const QString &text)
{
    QString typed;
    typed.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // CR LF: one line break, typed at its LF
        // Any control character, not only a line break: Escape, Ctrl+C's
        // code or Delete typed as itself would act on the terminal's
        // program, never show. Unicode's line and paragraph separators end
        // a line as a line break does.
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                             || c.category() == QChar::Separator_Paragraph;
        typed.append(control ? QChar(u' ') : c);
    }
    return typed;
}

quint32 TextInjectionKeymap::keysymOf(char32_t character)
{
    return isLatin1(character) ? quint32(character) : 0x01000000 | quint32(character);
}

TextInjectionKeymap::~TextInjectionKeymap()
{
    if (m_display)
        XCloseDisplay(m_display);
}

Display *TextInjectionKeymap::display()
{
    if (!m_display) {
        const QByteArray name = ZidiX11Keyboard::applicationDisplayName();
        m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (m_display && !XkbQueryExtension(m_display, &opcode, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    return m_display;
}

TextInjectionKeymap::Keys TextInjectionKeymap::keysFor(const QString &text)
{
    const QList<uint> characters = typedForm(text).toUcs4();
    Display *const x = display();
    if (!x)
        return {};
    XkbStateRec state{};
    if (XkbGetState(x, XkbUseCoreKbd, &state) != Success)
        return {};
    // A latched modifier or group acts on the next key only, whoever
    // presses it: the first of ours, or the user's meanwhile.
    if (state.latched_mods || state.latched_group)
        return Keys{std::nullopt, false, true};
    const KeyboardState now{state.locked_group, state.locked_mods};
    XkbDesc map = readMap(x);
    if (!map)
        return {};
    const int first = map->min_key_code;
    const int last = map->max_key_code;

    // Ours: named on the root and still holding symbols.
    std::vector<quint8> ours;
    std::bitset<256> isOurs;
    for (const quint8 code : namedCodes()) {
        if (code >= first && code <= last && !isOurs[code] && XkbKeyNumGroups(map.get(), code) > 0
            && !map->map->modmap[code]) {
            ours.push_back(code);
            isOurs.set(code);
        }
    }
    // One of ours now named as a key position (a keyboard with that key
    // was plugged in, or an earlier version took it): given back empty.
    std::vector<quint8> givenBack;
    std::bitset<256> isGivenBack;
    for (auto it = ours.begin(); it != ours.end();) {
        if (namesAKey(map.get(), *it)) {
            givenBack.push_back(*it);
            isGivenBack.set(*it);
            isOurs.reset(*it);
            it = ours.erase(it);
        } else {
            ++it;
        }
    }

    std::map<char32_t, bool> wanted;
    for (const uint character : characters)
        wanted[character] = true;
    std::map<char32_t, Key> keyOf;
    // The user's keys as they type in this state, unshifted first.
    for (const bool shift : {false, true}) {
        for (int code = first; code <= last; ++code) {
            if (isOurs[std::size_t(code)] || isGivenBack[std::size_t(code)] || map->map->modmap[code])
                continue;
            const char32_t character = typedBy(map.get(), code, now, shift);
            if (character && wanted.count(character) && !keyOf.count(character))
                keyOf[character] = Key{quint8(code), shift};
        }
    }
    // Ours that type a character of the text already: typed as they are.
    std::vector<quint8> usedNow;
    for (const bool shift : {false, true}) {
        for (const quint8 code : ours) {
            const char32_t character = typedBy(map.get(), code, now, shift);
            if (!character || !wanted.count(character) || keyOf.count(character))
                continue;
            keyOf[character] = Key{code, shift};
            if (std::find(usedNow.begin(), usedNow.end(), code) == usedNow.end())
                usedNow.push_back(code);
        }
    }
    std::vector<char32_t> missing;
    for (const uint character : characters) {
        if (!keyOf.count(character) && std::find(missing.begin(), missing.end(), character) == missing.end())
            missing.push_back(character);
    }
    // Codes no key has first, then ours least recently used first.
    std::vector<quint8> spare;
    for (int code = first; code <= last; ++code) {
        if (!isOurs[std::size_t(code)] && XkbKeyNumGroups(map.get(), code) == 0 && !map->map->modmap[code]
            && !namesAKey(map.get(), code))
            spare.push_back(quint8(code));
    }
    for (const quint8 code : ours) {
        if (std::find(usedNow.begin(), usedNow.end(), code) == usedNow.end())
            spare.push_back(code);
    }
    // Two characters a code, one with Shift or Caps Lock: unless Shift is
    // locked, when only the second level can be reached.
    const size_t perCode = now.lockedModifiers & ShiftMask ? 1 : 2;
    const size_t needed = (missing.size() + perCode - 1) / perCode;
    if (needed > spare.size())
        return Keys{std::nullopt, true};
    std::vector<SpareCode> changes;
    for (const quint8 code : givenBack)
        changes.push_back(SpareCode{code});
    std::vector<quint8> codeOfMissing;
    for (size_t i = 0; i < needed; ++i) {
        const KeySym one = keysymOf(missing[i * perCode]);
        const KeySym other = i * perCode + 1 < missing.size() && perCode == 2 ? keysymOf(missing[i * perCode + 1]) : one;
        changes.push_back(SpareCode{spare[i], one, other});
        usedNow.push_back(spare[i]);
        for (size_t k = 0; k < perCode && i * perCode + k < missing.size(); ++k)
            codeOfMissing.push_back(spare[i]);
    }
    const bool changed = mapCodes(x, map.get(), changes);
    // Named again: the ones not used now keep their order, the ones used
    // now are the most recent.
    std::vector<quint8> named;
    for (const quint8 code : ours) {
        if (std::find(usedNow.begin(), usedNow.end(), code) == usedNow.end())
            named.push_back(code);
    }
    named.insert(named.end(), usedNow.begin(), usedNow.end());
    nameCodes(named);
    if (!changed)
        return {};
    // Each spare code's level as the server has it now, in this state: a
    // keymap whose Caps Lock acts otherwise than on its letter keys could
    // still change what one types.
    if (!missing.empty()) {
        const XkbDesc mapped = readMap(x);
        if (!mapped)
            return {};
        for (size_t i = 0; i < missing.size(); ++i) {
            const quint8 code = codeOfMissing[i];
            if (typedBy(mapped.get(), code, now, false) == missing[i])
                keyOf[missing[i]] = Key{code, false};
            else if (typedBy(mapped.get(), code, now, true) == missing[i])
                keyOf[missing[i]] = Key{code, true};
            else
                return Keys{std::nullopt, false, true};
        }
    }

    // Shift, as the paste keys press it.
    const std::optional<quint8> shift = ZidiX11Keyboard::keycodeForKeysym(m_connection, XK_Shift_L);
    std::vector<TextInjectionPasteKeys::Chord> chords;
    chords.reserve(std::size_t(characters.size()));
    for (const uint character : characters) {
        const Key key = keyOf.at(character);
        if (key.shift && !shift)
            return {};
        chords.push_back(key.shift ? TextInjectionPasteKeys::Chord{*shift, key.code}
                                   : TextInjectionPasteKeys::Chord{key.code});
    }
    return Keys{std::move(chords), false};
}

xcb_atom_t TextInjectionKeymap::propertyAtom()
{
    if (m_atom == XCB_ATOM_NONE) {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, quint16(qstrlen(spareCodesProperty)), spareCodesProperty), nullptr));
        m_atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return m_atom;
}

std::vector<quint8> TextInjectionKeymap::namedCodes()
{
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, propertyAtom(), XCB_ATOM_CARDINAL, 0, 64), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const auto *codes = static_cast<const quint8 *>(xcb_get_property_value(reply.get()));
    return std::vector<quint8>(codes, codes + xcb_get_property_value_length(reply.get()));
}

void TextInjectionKeymap::nameCodes(const std::vector<quint8> &codes)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, propertyAtom(), XCB_ATOM_CARDINAL, 8,
                        quint32(codes.size()), codes.data());
}
