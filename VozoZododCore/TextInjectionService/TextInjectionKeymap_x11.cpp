#include "TextInjectionKeymap_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <QChar>
#include <QList>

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

TextInjectionKeymap::Keys TextInjectionKeymap::keysFor(const QString &text)
{
    const QList<uint> characters = typedForm(text).toUcs4();
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const quint8 first = setup->min_keycode;
    const quint8 last = setup->max_keycode;
    // Asked together: one wait for the three answers.
    const auto mapAsked = xcb_get_keyboard_mapping(m_connection, first, quint8(last - first + 1));
    const auto modifiersAsked = xcb_get_modifier_mapping(m_connection);
    const auto pointerAsked = xcb_query_pointer(m_connection, m_root);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(m_connection, mapAsked, nullptr));
    const XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(m_connection, modifiersAsked, nullptr));
    const XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(m_connection, pointerAsked, nullptr));
    if (!map || !modifiers || map->keysyms_per_keycode == 0)
        return {};
    const int width = map->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
    const auto keysymAt = [&](int code, int column) { return keysyms[(code - first) * width + column]; };
    std::bitset<256> modifierKeys;
    const xcb_keycode_t *modifierCodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(modifiers.get()); ++i)
        modifierKeys.set(modifierCodes[i]);
    // Caps Lock on turns a letter's key to its second level and back.
    const bool capsLock = pointer && (pointer->mask & XCB_MOD_MASK_LOCK);
    // The one keysym a code holds, as this program maps them (in every
    // column; the server keeps it in the columns of its groups and levels
    // and leaves the others empty); 0 when none or several.
    const auto aloneOn = [&](int code) -> quint32 {
        const quint32 keysym = keysymAt(code, 0);
        for (int column = 1; column < width; ++column) {
            if (keysymAt(code, column) != keysym && keysymAt(code, column) != XCB_NO_SYMBOL)
                return 0;
        }
        return keysym;
    };
    const auto unused = [&](int code) {
        for (int column = 0; column < width; ++column) {
            if (keysymAt(code, column) != XCB_NO_SYMBOL)
                return false;
        }
        return !modifierKeys[std::size_t(code)];
    };

    // Ours: named on the root and still holding what we put there.
    std::vector<quint8> ours;
    std::bitset<256> isOurs;
    for (const quint8 code : namedCodes()) {
        if (code >= first && code <= last && !isOurs[code] && aloneOn(code) != XCB_NO_SYMBOL) {
            ours.push_back(code);
            isOurs.set(code);
        }
    }

    struct Key
    {
        quint8 code = 0;
        bool shift = false;
    };
    std::map<char32_t, Key> keyOf;
    std::map<char32_t, bool> wanted;
    for (const uint character : characters)
        wanted[character] = true;
    // The user's keys, unshifted first.
    for (int column = 0; column < std::min(width, 2); ++column) {
        for (int code = first; code <= last; ++code) {
            const char32_t character = characterOf(keysymAt(code, column));
            if (isOurs[std::size_t(code)] || !wanted.count(character) || keyOf.count(character))
                continue;
            const char32_t lower = width > 1 ? characterOf(keysymAt(code, 0)) : 0;
            const char32_t upper = width > 1 ? characterOf(keysymAt(code, 1)) : 0;
            const bool letter = lower && upper && lower != upper && QChar::toUpper(lower) == upper;
            keyOf[character] = Key{quint8(code), (column == 1) != (capsLock && letter)};
        }
    }
    // Ours that hold a character of the text already: typed as they are.
    std::vector<quint8> usedNow;
    for (const quint8 code : ours) {
        const char32_t character = characterOf(aloneOn(code));
        if (character && wanted.count(character) && !keyOf.count(character)) {
            keyOf[character] = Key{code, false};
            usedNow.push_back(code);
        }
    }
    std::vector<char32_t> missing;
    for (const uint character : characters) {
        if (!keyOf.count(character) && std::find(missing.begin(), missing.end(), character) == missing.end())
            missing.push_back(character);
    }
    // Codes no key uses first, then ours least recently used first.
    std::vector<quint8> spare;
    for (int code = first; code <= last; ++code) {
        if (!isOurs[std::size_t(code)] && unused(code))
            spare.push_back(quint8(code));
    }
    for (const quint8 code : ours) {
        if (std::find(usedNow.begin(), usedNow.end(), code) == usedNow.end())
            spare.push_back(code);
    }
    if (missing.size() > spare.size())
        return Keys{std::nullopt, true};
    std::vector<xcb_void_cookie_t> changes;
    for (size_t i = 0; i < missing.size(); ++i) {
        const std::vector<xcb_keysym_t> columns(std::size_t(width), keysymOf(missing[i]));
        changes.push_back(
            xcb_change_keyboard_mapping_checked(m_connection, 1, spare[i], quint8(width), columns.data()));
        keyOf[missing[i]] = Key{spare[i], false};
        usedNow.push_back(spare[i]);
    }
    bool changed = true;
    for (const xcb_void_cookie_t &change : changes) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, change)) {
            std::free(error);
            changed = false;
        }
    }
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
