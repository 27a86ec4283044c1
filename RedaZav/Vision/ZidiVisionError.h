#pragma once

#include <QString>

// Why an image service gave no answer.
struct ZidiVisionError
{
    enum class Kind {
        // A null image.
        invalidImage,
        // More pixels than the services take (limit in `detail`).
        imageTooLarge,
        // A language code with no recognition language (the code in `detail`).
        languageUnsupported,
        // The language's data file is not installed (`detail` the code,
        // `package` the Debian package that brings it).
        languageUnavailable,
        // The recogniser failed (its words in `detail`).
        recognitionFailed,
    };

    Kind kind = Kind::recognitionFailed;
    QString detail;
    QString package;

    // In the current interface language.
    QString description() const;

    friend bool operator==(const ZidiVisionError &, const ZidiVisionError &) = default;
};
