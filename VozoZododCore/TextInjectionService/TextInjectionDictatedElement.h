#pragma once

#include <QByteArray>

#include <optional>

// The element a dictation was started in, as the accessibility bus named
// it then, and the rule that decides at the finish whether the text may go
// into the element that has the focus. Pure; any thread.
//
// A field inside a popover (a search box, a password entry behind a
// "Login" button) or a menu is where the user dictated, not a popup in the
// way; a popover, a chooser, a menu or a dialog the dictated program opened
// after the start (the last ones windows of their own) is in the way, and
// once it closes the toolkit may hand the focus to another field than the
// one dictated into, where the text must not go.
struct TextInjectionDictatedElement
{
    // The accessibility helper's name for the element and for the focus
    // events that followed (its application, its path, where those events
    // stood); empty when nothing is known of it (the program is off the
    // accessibility bus, or this program's own window was in front).
    QByteArray handle;
    // It is a password field: whatever has the focus at the finish, the
    // text is a password's.
    bool password = false;
    // The window in front when the dictation started, as the service noted
    // it (TextInjectionDesktop::noteTextWindow); 0 when none was noted (this
    // program's own window was in front). Known also when its program is
    // off the accessibility bus: once that window is closed, the text is
    // for no other, whatever window has the focus then.
    quint64 windowNote = 0;
    // That window (0 when none was noted).
    quint32 window = 0;

    bool isKnown() const { return !handle.isEmpty(); }

    // Where the focus is at the finish, against the dictated element.
    enum class Focus {
        // Nothing known of the dictated element, or the focus is in
        // another window than its own: the focused element decides alone.
        unrelated,
        // The dictated element still has the focus, wherever it sits.
        inIt,
        // Another element of its window has the focus.
        elsewhereInItsWindow,
        // An element of another window of its program has the focus, a
        // window it opens over its own (a dialog, a menu or a chooser,
        // each a window of its own on the accessibility bus), while the
        // dictated element still shows beneath it. (Another main window of
        // it, which the user went to, is unrelated.)
        inItsProgramsWindowOverIt,
        // The same, the dictated element no longer showing (the menu it
        // sat in closed, and the focus went back to the window below); so
        // too a focus still told in the dictated element once it shows no
        // more, before the toolkit tells where the focus went.
        inItsProgramsWindowWithItGone,
    };
    enum class Verdict {
        // The focused element is the target (a password field there is
        // still refused as one).
        insertAtFocus,
        // A popup of the window holds the focus: wait for it to close.
        popupInTheWay,
        // Once a popup had the focus, the focus went to another element
        // than the dictated one: nothing goes in.
        notTheDictatedElement,
        // Where the text would go can't be told.
        unknown,
    };
    // `focusInPopup`: whether the focused element sits in a popup of its
    // window; `popupSinceStart`: whether the focus was in a popup of the
    // window (the dictated element's own popover included) or in another
    // window of its program since the dictation started. Nothing where
    // that could not be told.
    static Verdict judge(Focus focus, std::optional<bool> focusInPopup, std::optional<bool> popupSinceStart);
};
