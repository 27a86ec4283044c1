#pragma once

#include "TextInjectionPasteKeys_p.h"

#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>
#include <vector>

// The keys that type a text into a terminal, from the server's keyboard map.
// A character on a key (alone, or with Shift) is typed with it; one the
// keyboard lacks goes through a spare keycode (one no key uses), one code
// per distinct character of the text, all mapped before the first key goes
// out and left mapped after. A program reads the map only when it handles a
// key: a code remapped while the terminal may still be reading keys typed
// with it would type the wrong character there, or none.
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
// take the character as a command. GUI thread only; a few round trips.
class TextInjectionKeymap
{
public:
    static constexpr const char *spareCodesProperty = "_VOZOZODOD_TYPING_KEYCODES";

    TextInjectionKeymap(xcb_connection_t *connection, quint32 root) : m_connection(connection), m_root(root) {}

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
    };
    // Maps the spare codes the text needs and gives its keys.
    Keys keysFor(const QString &text);

private:
    // The codes named on the root window, least recently used first.
    std::vector<quint8> namedCodes();
    void nameCodes(const std::vector<quint8> &codes);
    xcb_atom_t propertyAtom();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};
