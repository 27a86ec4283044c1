#pragma once

#include <QString>

// Writing text into the focused element of another application through the
// accessibility bus. Blocking (every call on the bus is bounded by a short
// timeout): run it on a worker thread, never on the GUI thread. Calls from
// several threads are serialised.
namespace TextInjectionAccessibility {

enum class Result {
    noFocusedElement, // nothing focused that the accessibility bus knows of
    passwordField,    // the focused element is a password field: nothing was written
    inserted,         // written and read back
    refused,          // the element takes no text this way; nothing of it is left behind
};

// Looks in the application with process id `pid` (any application when 0)
// for the focused element of its active window, and writes `text` there,
// replacing the selection if there is one, else at the caret.
Result insertAtFocus(const QString &text, qint64 pid);

} // namespace TextInjectionAccessibility
