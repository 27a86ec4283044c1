#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QMetaType>
#include <QString>

// Why a capture could not start, or why a running one ended by itself. The
// payload is the underlying reason, already in the interface language.
struct AudioCaptureError
{
    enum class Kind : unsigned char {
        wavFileCreationFailed,
        engineStartFailed,
        microphonePermissionDenied,
        invalidInputFormat,
        converterCreationFailed,
        // The sound server or the source went away while recording.
        captureInterrupted,
    };

    Kind kind = Kind::engineStartFailed;
    QString payload;

    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const AudioCaptureError &, const AudioCaptureError &) = default;
};

Q_DECLARE_METATYPE(AudioCaptureError)
