/*
 * Puts a failed attempt to read a recording into a sentence for the user, in English or Turkish.
 * The overload without an argument uses the current language and leaves the wording to the other,
 * which chooses by kind.
 */
#include "VozoZododCore/Transcription/WavFileError.h"

#include "RedaZav/Localization/ZidiText.h"

QString WavFileError::description() const
{
    return description(ZidiLanguage::current());
}

QString WavFileError::description(ZidiLanguage language) const
{
    switch (kind) {
    case Kind::unreadable:
        return zidiText(QStringLiteral("Could not read the recording ") + path + QStringLiteral(": ") + payload,
                        QStringLiteral("Kayıt okunamadı: ") + path + QStringLiteral(": ") + payload, language);
    // The payload is left out here, since the reader sets none for this kind.
    case Kind::notWav:
        return zidiText(QStringLiteral("The recording is not a WAV file: ") + path,
                        QStringLiteral("Kayıt bir WAV dosyası değil: ") + path, language);
    case Kind::unsupportedFormat:
        return zidiText(QStringLiteral("The recording's audio format is not supported (") + payload
                            + QStringLiteral("): ") + path,
                        QStringLiteral("Kaydın ses biçimi desteklenmiyor (") + payload + QStringLiteral("): ") + path,
                        language);
    }
    return {};
}
