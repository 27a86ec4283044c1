#pragma once

#include "VozoZododCore/TextInjectionService/TextInjectionDictatedElement.h"
#include "VozoZododCore/TextInjectionService/TextInjectionOutcome.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <optional>

class TextInjectionAccessibilityClient;
class ZidiTimer;
class TextInjectionDesktop;
class TextInjectionPaste;
namespace TextInjectionAccessibility {
enum class Result;
}

// Puts the final text of a dictation where the user was typing: written into
// the focused text element over the accessibility bus when it takes text that
// way (with a space before or after it where it would otherwise stick to the
// words around it, as typed text would have), otherwise typed key by key into
// a terminal (no selection touched; line breaks and tabs typed as spaces,
// which a shell would not run: TextInjectionKeymap) or pasted elsewhere
// (clipboard + Ctrl+V, the previous clipboard restored once the target has
// fetched the text, and the outcome told then), otherwise left on the
// clipboard with a message that says why. Never reports an insertion that
// did not happen.
//
// Needs a QGuiApplication; pasting and the frontmost application need it on
// X11 (elsewhere those steps find no target and the text goes to the
// clipboard). Lives on the GUI thread and does not block it: the trust query
// runs on a worker thread, the accessibility calls in a helper process, the
// clipboard kept for after a paste is read on a worker (its owner may not
// answer: then the paste goes on, the text stays on the clipboard and the
// outcome says the old clipboard was lost), the paste waits on timers, and
// every wait is bounded. When the focused field
// can't be checked, or an insertion can't be verified, nothing is pasted
// (it could land in a password field, or twice): the text is left on the
// clipboard with a message that says so. Injections run one after the other
// in the order they were asked for.
//
// Nothing goes in while a key other than a modifier is down: a dictation
// stopped with its shortcut ends while the user still holds it, the
// shortcut's grab holds the keyboard until its key comes up, and its
// repeats (and a paste's keys with them) would be another shortcut. The
// server's key map is looked at on timers until no such key is down, as
// long as the user holds it; a key held far longer than a person holds one
// (keyReleaseTimeoutSeconds: stuck, or leant on) leaves the text on the
// clipboard with a message that says so. Modifiers alone don't hold it up
// (the user may keep Super and Alt down to press the shortcut again): a
// paste or a typed text lets them go for its keys and puts back after it only those the
// user still holds (TextInjectionPasteKeys). When keys were held and the
// target's application, on the accessibility bus, names no focused element
// yet, it is asked again for a short while before a paste.
//
// A menu open when the text is ready (the user's, in the window the text is
// for; the window manager's; another program's, a tray's) holds the keyboard
// as a lock screen does, but says nothing of a password: the text waits for
// it to close (looked at on timers, menuCloseTimeoutSeconds at most, then the
// clipboard and a message that says so), and goes in only if the user is
// still in that window then. A menu is told from a prompt by what shows on
// the screen (TextInjectionDesktop::KeyboardHolder); a grab with nothing
// shown is looked at again for unseenGrabSeconds before it counts as a
// prompt's. A popup of the window that takes its focus without a grab (a
// popover, an emoji chooser), as the accessibility helper tells, is such a
// menu too: nothing goes into it. A window closed before the text goes out gets no keys, whatever
// the window manager still names active.
//
// The element a dictation was started in (dictatedElement()), when known,
// is judged first (TextInjectionDictatedElement): while it has the focus
// it is the target wherever it sits (a field inside a popover is no popup
// in the way); once a popup had the focus, the text goes only into it, and
// never into another field the popup's close gave the focus to (the
// clipboard, with a message that says so). A dictation started in a
// password field is a password's wherever the focus is at the finish.
class TextInjectionService final : public QObject
{
    Q_OBJECT

public:
    explicit TextInjectionService(QObject *parent = nullptr);
    ~TextInjectionService() override;

    // `autoInject` and `preserveClipboard` are the user's settings of the same
    // names. The future finishes on the GUI thread (already finished on return
    // when the text is empty or auto-insert is off); it is cancelled without
    // a result if the service is destroyed first.
    QFuture<TextInjectionOutcome> inject(const QString &text, bool autoInject, bool preserveClipboard);

    // For a text the user sends from this program's own window (a history
    // row's Insert, the tray panel's Finish): the click made this program (or
    // the panel holding our tray icon) active, so first the last window of
    // another application that was active is brought back (the window
    // manager is asked, and the change awaited, at most a second), then the
    // text is injected there as by inject() with auto-insert on. When there
    // is no such window, it is gone, or it does not come to the front, the
    // text is left on the clipboard with a message that says why: it is
    // never typed into this program's own widgets. When another
    // application's window is already active, this is inject() itself.
    // `window`, when given, is the window the text is for (the one the user
    // dictated into), brought back instead of the last one: while another
    // window is active, the text is typed nowhere.
    // `dictated`: the element the dictation was started in
    // (dictatedElement()), awaited before anything goes out.
    QFuture<TextInjectionOutcome> injectIntoPreviousApplication(const QString &text, bool preserveClipboard,
                                                                std::optional<quint32> window = std::nullopt,
                                                                QFuture<TextInjectionDictatedElement> dictated = {});

    // The element with the focus in the window in front, for a dictation
    // starting now, as the accessibility helper names it (nothing known when
    // that window is this program's, or its program is off the bus).
    QFuture<TextInjectionDictatedElement> dictatedElement();

    // The window active now (this program's or another's), for
    // giveFocusBackTo(); absent without a window manager that names one.
    std::optional<quint32> activeWindow() const;
    // The last window of another program that was active (this program's
    // own windows never count, nor the panel holding our tray icon: a dock or
    // desktop window with a window of ours inside; any other dock or desktop
    // window, such as a desktop's icon being renamed, counts), for
    // giveFocusBackTo(); absent when there was none or it has closed since.
    std::optional<quint32> lastForeignActiveWindow() const;
    // When the window manager has made one of this program's windows (or the
    // panel holding our tray icon) active instead of `window` (a click
    // on a panel that takes no focus does under some, a click on the tray
    // icon under others), asks it to make `window` active again, so the
    // text and any paste go where the user was typing; and does so again if
    // it does that within `focusWatchSeconds`. Does nothing when `window` is
    // still active or the user has gone to another program; true when it
    // asked now.
    bool giveFocusBackTo(quint32 window);
    static constexpr double focusWatchSeconds = 1.0;

    // How long the window manager gets to bring the other window to the front.
    static constexpr double activationTimeoutSeconds = 1.0;

    // How long an injection waits for keys other than modifiers still held
    // (the shortcut that ended the dictation) to be let go, and how often it
    // looks: far longer than a person holds a key.
    static constexpr double keyReleaseTimeoutSeconds = 30.0;
    static constexpr double keyPollSeconds = 0.025;
    // After such a wait, how long the target gets to take its focus back
    // when the accessibility bus names none, and how often it is asked.
    static constexpr double focusReturnTimeoutSeconds = 1.5;
    static constexpr double focusRetrySeconds = 0.1;
    // How long a menu open on the screen is waited for, and how often it is
    // looked at.
    static constexpr double menuCloseTimeoutSeconds = 30.0;
    static constexpr double menuPollSeconds = 0.1;
    // How long a grab that shows nothing is looked at again (a menu about to
    // show, or just hidden, on a busy machine) before it counts as a prompt's.
    static constexpr double unseenGrabSeconds = 2.0;

    // The name of the application in front: its desktop entry's Name, else
    // its window class (the executable's name only for a window without
    // one); absent when there is none, when it has no name, or when it is
    // this program.
    std::optional<QString> frontmostTargetAppName() const;

    // Whether the accessibility helper (started with the service on X11)
    // is up and following which element has the keyboard focus: an
    // application that moved its focus since then needs no search of its
    // tree when the text arrives.
    bool isFollowingFocus() const;

    // Replaces the clipboard with exactly this plain text.
    void copyPlainText(const QString &text) const;

Q_SIGNALS:
    // A paste's text waits on the application holding what the user had
    // on the clipboard, to put it back after:
    // true once that takes a moment, false when the wait is over.
    void waitingForPreviousClipboard(bool waiting);

private:
    struct Request;
    // What decides before the focused element is looked at.
    enum class Gate { open, untrusted, secureInput };

    QFuture<TextInjectionOutcome> enqueue(const QString &text, bool autoInject, bool preserveClipboard,
                                          std::optional<quint32> window,
                                          QFuture<TextInjectionDictatedElement> dictated = {});
    void startNext();
    // Once the dictated element is known: a password's text goes nowhere,
    // nor a text whose window was closed.
    void startWithDictatedElement();
    // Whether `dictated` is known by now and its window was closed since.
    bool dictatedWindowClosed(const QFuture<TextInjectionDictatedElement> &dictated) const;
    // Runs `next` once no key other than a modifier is down; past
    // keyReleaseTimeoutSeconds from the first wait, the text goes to the
    // clipboard instead.
    void afterKeysLetGo(void (TextInjectionService::*next)());
    void startInsertion();
    // Runs startInsertion() again once no menu holds the keyboard, or the
    // user left the text's window; past menuCloseTimeoutSeconds, the clipboard.
    void awaitMenuClosed();
    // The same for a popup of the window that has its focus and holds no
    // grab (a popover, an emoji chooser), told by the accessibility helper.
    void awaitPopupClosed();
    // Past menuCloseTimeoutSeconds: the clipboard, saying whose menu (or
    // window of the dictated program) stayed open.
    void finishAsMenuLeftOpen();
    // Whether the window in front is one the dictated window's program
    // opened over it (transient for it, or for such a window).
    bool dialogOfTheDictatedWindowInFront() const;
    // Runs startInsertion() again in a moment, while a grab that shows
    // nothing has not lasted unseenGrabSeconds; false once it has.
    bool lookAgainAtTheGrab();
    void insertAtFocus();
    bool awaitFocusReturn();
    void continueAfterAccessibility(Gate gate, TextInjectionAccessibility::Result result);
    void continueWithPaste();
    void paste();
    // Into a terminal the text is typed, not pasted.
    void typeIntoTerminal();
    // Where the window the text is for is now (closed also when the window
    // dictated into is); `active` too when unknown.
    enum class TextWindow { active, left, closed };
    TextWindow textWindow() const;
    // The text left on the clipboard, with the message that says why.
    void finishAsWindowGone(TextWindow where);
    void finishAsPasswordField();
    void copyAndFinish(const QString &reason, TextInjectionOutcome::ReasonCode code);
    void finish(const TextInjectionOutcome &outcome);

    struct Activation;
    void finishActivation(const std::shared_ptr<Activation> &activation, bool activated);

    std::unique_ptr<TextInjectionDesktop> m_desktop;
    std::shared_ptr<Activation> m_activation;
    std::unique_ptr<ZidiTimer> m_focusWatch;
    // The current injection's wait for released keys or the target's focus.
    std::unique_ptr<ZidiTimer> m_keyWait;
    std::deque<std::shared_ptr<Request>> m_queue;
    std::shared_ptr<Request> m_current;
    TextInjectionAccessibilityClient *m_accessibility = nullptr;
    TextInjectionPaste *m_paste = nullptr;
    // One worker for the trust query.
    QThreadPool m_worker;
};
