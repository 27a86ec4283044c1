#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QMetaType>
#include <QString>

// The speech engine's own failures, with the texts the user sees.
struct TranscriptionError
{
    enum class Kind : unsigned char {
        // payload: the locale identifier the recogniser has no model for.
        recognizerUnavailable,
        // payload: the model path exactly as configured (may be empty).
        whisperModelMissing,
        // payload: the tool's message (its trimmed standard error).
        whisperFailed,
        // No payload. Shown by the controller when neither live recognition
        // nor whisper can be used; nothing here raises it.
        speechPermissionDenied,
        // No payload.
        whisperBinaryMissing,
    };

    Kind kind = Kind::whisperFailed;
    QString payload;

    static TranscriptionError recognizerUnavailable(const QString &localeIdentifier);
    static TranscriptionError whisperModelMissing(const QString &configuredPath);
    static TranscriptionError whisperFailed(const QString &message);
    static TranscriptionError speechPermissionDenied();
    static TranscriptionError whisperBinaryMissing();

    // In the current interface language.
    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const TranscriptionError &, const TranscriptionError &) = default;
};

Q_DECLARE_METATYPE(TranscriptionError)
