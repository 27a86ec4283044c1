#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// The state of the current dictation as the user sees it. Never stored.
// `error` carries a message that is ready for display.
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

    Kind kind() const { return m_kind; }
    // The error message; empty for every other case.
    const QString &message() const { return m_message; }

    // True while listening, transcribing or polishing.
    bool isActive() const;
    // "Ready", "Listening…" and so on; an error shows its message unchanged.
    QString label(ZidiLanguage uiLanguage) const;

    friend bool operator==(const DictationStatus &, const DictationStatus &) = default;

private:
    Kind m_kind;
    QString m_message;
};
