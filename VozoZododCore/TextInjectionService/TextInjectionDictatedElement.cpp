#include "TextInjectionDictatedElement.h"

TextInjectionDictatedElement::Verdict TextInjectionDictatedElement::judge(Focus focus, std::optional<bool> focusInPopup,
                                                                          std::optional<bool> popupSinceStart)
{
    // Judged first: the element dictated into is the target wherever it
    // sits, a popover or a menu's entry.
    if (focus == Focus::inIt)
        return Verdict::insertAtFocus;
    // The dictated program's own new window is in the way, as a popover
    // is; once the window the dictated element sat in is gone, the focus
    // is in another element than the one dictated into.
    if (focus == Focus::inItsProgramsWindowOverIt)
        return Verdict::popupInTheWay;
    if (focus == Focus::inItsProgramsWindowWithItGone)
        return Verdict::notTheDictatedElement;
    if (!focusInPopup)
        return Verdict::unknown;
    if (*focusInPopup)
        return Verdict::popupInTheWay;
    if (focus == Focus::unrelated)
        return Verdict::insertAtFocus;
    // The user who moves to another field of the window gets the text there;
    // a popup that closed may have put the focus there instead, and when
    // that can't be ruled out the text goes nowhere.
    return popupSinceStart == false ? Verdict::insertAtFocus : Verdict::notTheDictatedElement;
}
