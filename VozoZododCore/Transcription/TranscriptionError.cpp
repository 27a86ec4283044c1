/*
 * Builds transcription errors and turns them into text for the user in English or Turkish. Each
 * factory stores only a kind and one string of detail, whose meaning depends on the kind: a
 * locale, a path or a message. The wording is put together when description() is called, so one
 * error value can be described in either language.
 */
#include "VozoZododCore/Transcription/TranscriptionError.h"

#include "RedaZav/Localization/ZidiText.h"

TranscriptionError TranscriptionError::recognizerUnavailable(const QString &localeIdentifier)
{
    return {Kind::recognizerUnavailable, localeIdentifier};
}

// An empty path is accepted here and stands for a model that was never configured; description()
// then prints a placeholder instead of the path.
TranscriptionError TranscriptionError::whisperModelMissing(const QString &configuredPath)
{
    return {Kind::whisperModelMissing, configuredPath};
}

TranscriptionError TranscriptionError::whisperFailed(const QString &message)
{
    return {Kind::whisperFailed, message};
}

TranscriptionError TranscriptionError::speechPermissionDenied()
{
    return {Kind::speechPermissionDenied, {}};
}

TranscriptionError TranscriptionError::whisperBinaryMissing()
{
    return {Kind::whisperBinaryMissing, {}};
}

// The current language is looked up on each call, so the text follows a language change made after
// the error was created.
QString TranscriptionError::description() const
{
    return description(ZidiLanguage::current());
}

QString TranscriptionError::description(ZidiLanguage language) const
{
    switch (kind) {
    case Kind::recognizerUnavailable:
        // Turkish puts the locale first and English puts it last, so each sentence is assembled
        // whole: "en-US" gives "... for locale en-US." and "en-US dili için ...".
        return zidiText(QStringLiteral("PocketSphinx speech recognizer is currently unavailable for locale ") + payload
                            + QStringLiteral("."),
                        payload + QStringLiteral(" dili için PocketSphinx konuşma tanıma şu anda kullanılamıyor."),
                        language);
    case Kind::whisperModelMissing:
        // The test for an empty path is made once per language because the placeholder is itself
        // translated.
        return zidiText(QStringLiteral("Whisper model file not found at: ")
                            + (payload.isEmpty() ? QStringLiteral("(not configured)") : payload),
                        QStringLiteral("Whisper model dosyası bulunamadı: ")
                            + (payload.isEmpty() ? QStringLiteral("(ayarlanmadı)") : payload),
                        language);
    case Kind::whisperFailed:
        return zidiText(QStringLiteral("Whisper transcription failed: ") + payload,
                        QStringLiteral("Whisper çözümleme başarısız oldu: ") + payload, language);
    case Kind::speechPermissionDenied:
        // This desktop has no speech permission to grant: what stops
        // dictation is a language without a live model and no whisper tool.
        return zidiText(QStringLiteral("Speech recognition is unavailable: PocketSphinx recognizes English only and "
                                       "local Whisper is not set up. Choose English or set up Whisper in VozoZodod's "
                                       "settings."),
                        QStringLiteral("Konuşma tanıma kullanılamıyor: PocketSphinx yalnızca İngilizce tanır ve yerel "
                                       "Whisper kurulu değil. VozoZodod ayarlarından İngilizce'yi seçin veya Whisper'ı "
                                       "kurun."),
                        language);
    case Kind::whisperBinaryMissing:
        return zidiText(QStringLiteral("Local Whisper CLI not found. whisper.cpp is not packaged for Debian 12: build "
                                       "it from source and put whisper-cli on your PATH."),
                        QStringLiteral("Yerel Whisper CLI bulunamadı. whisper.cpp Debian 12 paketlerinde yok: kaynaktan "
                                       "derleyin ve whisper-cli'yi PATH'e ekleyin."),
                        language);
    }
    // Reached only when kind holds a value that no case above names; the result is then an empty
    // string.
    return {};
}
