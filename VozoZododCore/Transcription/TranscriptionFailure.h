#pragma once

#include "RedaZav/Process/ZidiProcessError.h"
#include "VozoZododCore/Transcription/TranscriptionError.h"
#include "VozoZododCore/Transcription/WavFileError.h"

#include <QMetaType>
#include <QString>

#include <variant>

// What a file transcription reports when it gives no text: one of the
// engine's own errors, the process runner's error passed on unchanged
// (cancellation, launch failure), or a recording that could not be read.
struct TranscriptionFailure
{
    std::variant<TranscriptionError, ZidiProcessError, WavFileError> error;

    TranscriptionFailure() = default;
    TranscriptionFailure(TranscriptionError e) : error(std::move(e)) {}
    TranscriptionFailure(ZidiProcessError e) : error(std::move(e)) {}
    TranscriptionFailure(WavFileError e) : error(std::move(e)) {}

    // The runner's cancellation (the caller's token was cancelled).
    bool isCancelled() const;
    // Null when the failure is of another kind.
    const TranscriptionError *transcriptionError() const { return std::get_if<TranscriptionError>(&error); }
    const ZidiProcessError *processError() const { return std::get_if<ZidiProcessError>(&error); }
    const WavFileError *wavFileError() const { return std::get_if<WavFileError>(&error); }

    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const TranscriptionFailure &, const TranscriptionFailure &) = default;
};

Q_DECLARE_METATYPE(TranscriptionFailure)
