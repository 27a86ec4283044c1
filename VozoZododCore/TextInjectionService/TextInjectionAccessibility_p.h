#pragma once

#include "TextInjectionDictatedElement.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QString>

#include <optional>

// Writing text into the focused element of another application through the
// accessibility bus.
//
// The accessibility library reads each application's replies from sockets
// that the process's default GLib main context also watches; in a Qt
// application the GUI thread iterates that context, so it can take a reply
// meant for a call on another thread (the call then times out, and the two
// threads may tear the library's state apart). The calls therefore run in a
// helper process of their own ("vozozodod-accessibility", single-threaded),
// which TextInjectionAccessibilityClient drives; nothing in the application
// links the accessibility library.
namespace TextInjectionAccessibility {

enum class Result {
    // Nothing focused that the accessibility bus knows of (the application is
    // not on the bus, or it is and nothing in its active window has the
    // focus): a paste may go there.
    noFocusedElement,
    // The application asked about is on the bus, but nothing in an active
    // window of it has the focus: as noFocusedElement, except that a
    // toolkit that gave its focus up for a moment (to a keyboard grab) may
    // take it back shortly.
    noFocusInApplication,
    // The application is on the bus but a question about its focused element
    // failed or timed out: it may be a password field, so nothing may be
    // pasted there either.
    unknownField,
    // The focused element is a password field: nothing was written.
    passwordField,
    // Written and read back.
    inserted,
    // The element takes no text this way; nothing of it is left behind.
    refused,
    // The focus is in a popup of the window (a popover, an emoji chooser,
    // a menu), not in the window's own field: nothing was written. The
    // text waits for it to close, as for any menu.
    focusInPopup,
    // The text went out but could not be verified, even after reading again:
    // it may be in the field. A second copy must not be sent.
    unknownOutcome,
    // A popup had the focus since the dictation started, and now another
    // element of the window than the one dictated into has it (see
    // TextInjectionDictatedElement): nothing was written.
    notDictatedElement,
};

// Connects to the accessibility bus, learns which element has the focus in
// the active window now (within bounds; asking again an application that
// does not answer yet until `giveUp` returns true) and from then on follows
// the focus events of every application on it; false when there is no bus.
bool startFollowingFocus(bool (*giveUp)());

// Waits until `fd` has something to read (or is closed), handling the
// bus's events meanwhile.
void waitForInput(int fd);

// Blocking, bounded as insertAtFocus is. The element with the focus in the
// active window of the application with process id `pid`, for a dictation
// starting there; the one that last took the focus in that application when
// it has let it go for a moment (to the grab of the shortcut that started
// the dictation). Nothing when none is known.
std::optional<TextInjectionDictatedElement> dictatedElement(qint64 pid);

// Blocking, bounded by short timeouts on every call: the helper's own work.
// Takes the focused element of the active window of the application with
// process id `pid` (any application when 0): the one its focus events last
// named when it still has the focus there, else searches that application's
// tree for it within bounds. With the `dictated` element's handle (empty
// when none is known), judged as TextInjectionDictatedElement::judge says:
// an element in a popup of its window is not written into (focusInPopup)
// unless it is the dictated one. Writes `text` there,
// replacing the selection if there is one, else at the caret, with the
// spaces that join it to the text around it as typed text would
// (TextInjectionJoining: dictations in a row stay apart). `beforeInsert`
// runs right before the text is sent, so a caller that loses the helper after
// it knows the outcome is unknown.
Result insertAtFocus(const QString &text, qint64 pid, const QByteArray &dictated, void (*beforeInsert)());

} // namespace TextInjectionAccessibility

// The words of the helper's replies.
template <>
struct ZidiEnumTable::TableOf<TextInjectionAccessibility::Result>
{
    using Result = TextInjectionAccessibility::Result;
    struct Row
    {
        Result kind;
        const char *rawValue;
    };
    static constexpr Row rows[] = {
        {Result::noFocusedElement, "noFocusedElement"},
        {Result::noFocusInApplication, "noFocusInApplication"},
        {Result::unknownField, "unknownField"},
        {Result::passwordField, "passwordField"},
        {Result::inserted, "inserted"},
        {Result::refused, "refused"},
        {Result::focusInPopup, "focusInPopup"},
        {Result::unknownOutcome, "unknownOutcome"},
        {Result::notDictatedElement, "notDictatedElement"},
    };
};
