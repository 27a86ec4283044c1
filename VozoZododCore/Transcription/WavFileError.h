#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// Why a recording could not be read for recognition.
struct WavFileError
{
    enum class Kind : unsigned char {
        // Missing, a folder, or not readable; payload: the system's reason.
        unreadable,
        // Not a RIFF/WAVE file, or its header is cut short.
        notWav,
        // A WAVE file in a form we don't decode (payload names it): only
        // 16-bit integer PCM is read.
        unsupportedFormat,
    };

    Kind kind = Kind::unreadable;
    QString path;
    QString payload;

    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const WavFileError &, const WavFileError &) = default;
};
