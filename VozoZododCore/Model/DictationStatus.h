#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// The state of the current dictation as the user sees it. Never stored.
// `error` carries a message that is ready for display; `injected` says
// whether the text only reached the clipboard, so no view claims it was
// inserted when it was not, and may carry a notice of what the user must
// know beside the insertion (their earlier clipboard could not be kept).
class DictationStatus
{
public:
    enum class Kind : unsigned char { idle, listening, transcribing, polishing, injected, error };

    DictationStatus(Kind kind = Kind::idle) : m_kind(kind) {}
    static DictationStatus error(QString message)
    {
        DictationStatus status(Kind::error);
        status.m_message = std::move(message);
        return status;
    }
    // Inserted, with a notice ready for display.
    static DictationStatus injectedWithNotice(QString notice)
    {
        DictationStatus status(Kind::injected);
        status.m_message = std::move(notice);
        return status;
    }
    // The text is ready and waits on the application holding what the user
    // had on the clipboard, kept to be put back after the paste: still at
    // work (polishing) as far as everything else goes.
    static DictationStatus waitingForPreviousClipboard()
    {
        DictationStatus status(Kind::polishing);
        status.m_waitingForPreviousClipboard = true;
        return status;
    }
    // Finished, but the text is only on the clipboard.
    static DictationStatus copiedToClipboard()
    {
        DictationStatus status(Kind::injected);
        status.m_copiedToClipboardOnly = true;
        return status;
    }

    Kind kind() const { return m_kind; }
    // The error message, or an insertion's notice; empty for every other case.
    const QString &message() const { return m_message; }
    // True only for an `injected` whose text went to the clipboard alone.
    bool isCopiedToClipboardOnly() const { return m_copiedToClipboardOnly; }
    // True only for waitingForPreviousClipboard().
    bool isWaitingForPreviousClipboard() const { return m_waitingForPreviousClipboard; }

    // True while listening, transcribing or polishing.
    bool isActive() const;
    // "Ready", "Listening…" and so on; an error shows its message unchanged,
    // a clipboard-only finish "Copied to clipboard", the wait on the old
    // clipboard "Keeping your clipboard…".
    QString label(ZidiLanguage uiLanguage) const;

    friend bool operator==(const DictationStatus &, const DictationStatus &) = default;

private:
    Kind m_kind;
    QString m_message;
    bool m_copiedToClipboardOnly = false;
    bool m_waitingForPreviousClipboard = false;
};
