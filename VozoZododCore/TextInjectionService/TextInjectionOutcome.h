#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// How one injection of dictated text went. `appName` is the frontmost
// application's name taken when the injection started (absent when it is this
// program or has no name); `reason` is a message ready for display (for a
// paste, what went wrong beside it: the user's old clipboard lost), and
// `reasonCode` says the same for code that must act on why (a text typed into
// a password field must not be kept anywhere).
class TextInjectionOutcome
{
public:
    // injectedViaPaste: by synthesised keys, a paste key or (into a
    // terminal) the text's own keys.
    enum class Kind { injectedViaAX, injectedViaPaste, copiedToClipboardOnly };
    enum class ReasonCode {
        none, // inserted
        emptyText,
        autoInsertOff,
        accessibilityMissing,
        // Another client holds the keyboard (a lock screen, a password
        // prompt); a menu open in the window the text is for does not count.
        secureInput,
        // The focused element is a password field.
        secureField,
        pasteFailed,
        // The application in front is on the accessibility bus but did not
        // say what its focused field is: it may be a password field.
        focusedFieldUnknown,
        // The text went out but could not be confirmed: it may be in the
        // field, so no second copy was pasted.
        insertionUnconfirmed,
        // The window to insert into is gone or did not come to the front.
        targetUnavailable,
        // A key stayed down far longer than a person holds one.
        keyHeld,
        // Pasted, but the application holding the user's clipboard did not
        // give it in time (stopped answering, or still working on a large
        // answer), so it could not be put back.
        previousClipboardLost,
        // Another window than the one the text was for is active when the
        // keys would go out (the user moved on while the text waited):
        // nothing was typed anywhere.
        windowLeft,
        // A menu the user opened in the window the text is for stayed open
        // (holding the keyboard) far longer than a person keeps one open.
        menuOpen,
        // The window the text was for was closed before it went out:
        // nothing was typed anywhere.
        windowClosed,
        // The user copied something while the text waited to be pasted:
        // that copy was left on the clipboard, and the text was neither
        // pasted nor put on the clipboard.
        usersCopyKept,
        // Once a popup of the window had the focus, another field than the
        // one dictated into has it: nothing was typed anywhere.
        otherField,
    };

    TextInjectionOutcome() = default;
    static TextInjectionOutcome injectedViaAX(std::optional<QString> appName);
    static TextInjectionOutcome injectedViaPaste(std::optional<QString> appName, QString reason = QString(),
                                                 ReasonCode code = ReasonCode::none);
    static TextInjectionOutcome copiedToClipboardOnly(QString reason, ReasonCode code = ReasonCode::pasteFailed);

    Kind kind() const { return m_kind; }
    const std::optional<QString> &appName() const { return m_appName; }
    const QString &reason() const { return m_reason; }
    ReasonCode reasonCode() const { return m_reasonCode; }
    // The text may have been typed where secrets go.
    bool isSecureTarget() const { return m_reasonCode == ReasonCode::secureInput || m_reasonCode == ReasonCode::secureField; }

    friend bool operator==(const TextInjectionOutcome &, const TextInjectionOutcome &) = default;

private:
    Kind m_kind = Kind::copiedToClipboardOnly;
    std::optional<QString> m_appName;
    QString m_reason;
    ReasonCode m_reasonCode = ReasonCode::none;
};

Q_DECLARE_METATYPE(TextInjectionOutcome)
