#pragma once

#include "TextInjectionPasteKeys_p.h"

#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>
#include <vector>

// The keys that type a text into a terminal, from the server's keyboard map
// in the keyboard's state as it is: the active group and the locked
// modifiers (Caps Lock, Shift Lock, Num Lock) count for every key, as the
// terminal's toolkit reads it. Nothing of that state is changed: Caps Lock,
// its light and the group stay as the user left them, and a key the user
// presses meanwhile types what it always does. A character on a key in that
// state (alone, or with Shift) is typed with it; one the keyboard lacks there
// goes through a spare keycode, two distinct characters of the text to a
// code (one typed with Shift, or without it while Caps Lock is on; one to a
// code, on both levels, while Shift is locked), all mapped before the first
// key goes out and left mapped after, with the alphabetic type, which takes
// Caps Lock, so that no state upper-cases them. Spare codes are the ones no key of the keyboard
// has: no symbols, no modifier, and no name of a key position (a code the
// keymap names only by its number, <I248>, or not at all); a code with no
// symbols but such a name (<AB11>, <AE13>: the extra keys of JIS and ABNT
// keyboards) is a key the user may press. A program reads the map only when
// it handles a key: a code remapped while the terminal may still be reading
// keys typed with it would type the wrong character there, or none.
//
// The codes this program mapped are named on the root window
// (`spareCodesProperty`, least recently used first), so that a later
// dictation, or a later run of the program on the same display, reuses them
// rather than taking new ones: a character already on one of them is typed
// with it as it is, and the others are remapped least recently used first,
// so that the codes the last texts used are the last to change.
//
// Line breaks, tabs and every other control character are typed as spaces
// (typedForm()): a terminal's shell would run the line, complete it, or
// take the character as a command. GUI thread only; a few round trips, on
// an Xlib connection of its own for the keyboard extension's map and state
// (synced before keysFor() returns, so that the keys sent after it on
// another connection come after the changes).
struct _XDisplay;

class TextInjectionKeymap
{
public:
    static constexpr const char *spareCodesProperty = "_VOZOZODOD_TYPING_KEYCODES";

    TextInjectionKeymap(xcb_connection_t *connection, quint32 root) : m_connection(connection), m_root(root) {}
    ~TextInjectionKeymap();
    TextInjectionKeymap(const TextInjectionKeymap &) = delete;
    TextInjectionKeymap &operator=(const TextInjectionKeymap &) = delete;

    // What is typed for `text`: each line break (CR LF, LF, CR, or a
    // Unicode line or paragraph separator), tab and other control character
    // one space; every other character as it is.
    static QString typedForm(const QString &text);
    // The keysym of a character: its own for Latin-1, else its Unicode one.
    static quint32 keysymOf(char32_t character);

    struct Keys
    {
        // One chord per character of typedForm(text); nothing when the map
        // could not be read or changed.
        std::optional<std::vector<TextInjectionPasteKeys::Chord>> chords;
        // The text needs more spare codes than there are: nothing was mapped.
        bool tooManyMissing = false;
        // The keyboard is in a state whose effect on the keys can't be
        // told beforehand (a modifier or group latched for the next key),
        // or a spare code mapped for a character does not type it in the
        // state the keyboard is in: nothing is to be typed.
        bool stateUnaccounted = false;
    };
    // Maps the spare codes the text needs and gives its keys.
    Keys keysFor(const QString &text);

private:
    // The codes named on the root window, least recently used first.
    std::vector<quint8> namedCodes();
    void nameCodes(const std::vector<quint8> &codes);
    xcb_atom_t propertyAtom();
    _XDisplay *display();

    xcb_connection_t *m_connection = nullptr;
    _XDisplay *m_display = nullptr;
    quint32 m_root = 0;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};
