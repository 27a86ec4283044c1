/*
 * Turns a capture error into a message for the user, in the current interface language or a given
 * one. Kinds with an underlying reason end in a colon and add the payload; the others are whole
 * sentences and ignore it.
 */
#include "VozoZododCore/Audio/AudioCaptureError.h"

#include "RedaZav/Localization/ZidiText.h"

QString AudioCaptureError::description() const
{
    // The language is read at each call, so a stored error follows a later change of language,
    // except for its payload, which is fixed text.
    return description(ZidiLanguage::current());
}

QString AudioCaptureError::description(ZidiLanguage language) const
{
    switch (kind) {
    case Kind::wavFileCreationFailed:
        // The payload is added after the language is chosen, untranslated; an empty one leaves
        // just the prefix.
        return zidiText(QStringLiteral("Could not create WAV recording file: "),
                        QStringLiteral("WAV kayıt dosyası oluşturulamadı: "), language)
            + payload;
    case Kind::engineStartFailed:
        return zidiText(QStringLiteral("Audio capture engine failed to start: "),
                        QStringLiteral("Ses yakalama motoru başlatılamadı: "), language)
            + payload;
    case Kind::microphonePermissionDenied:
        // This desktop has no per-application microphone grant: what blocks
        // the microphone is a missing, muted or disabled input.
        return zidiText(QStringLiteral("Microphone permission is required. Connect a microphone and make sure it "
                                       "is not muted in the sound settings."),
                        QStringLiteral("Mikrofon izni gerekiyor. Bir mikrofon bağlayın ve ses ayarlarında sesinin "
                                       "kapalı olmadığından emin olun."),
                        language);
    case Kind::invalidInputFormat:
        return zidiText(QStringLiteral("No valid microphone input format was detected."),
                        QStringLiteral("Geçerli bir mikrofon giriş formatı algılanamadı."), language);
    case Kind::converterCreationFailed:
        return zidiText(QStringLiteral("Could not initialize 16 kHz audio resampler."),
                        QStringLiteral("16 kHz ses dönüştürücü başlatılamadı."), language);
    case Kind::captureInterrupted:
        return zidiText(QStringLiteral("Audio capture stopped: "), QStringLiteral("Ses yakalama durdu: "), language)
            + payload;
    }
    // With no default case above, compilers can warn about a kind without a text. A value outside
    // the enum ends here as an empty string.
    return {};
}
