#include "VozoZododCore/Transcription/WhisperEnvironmentStatus.h"

#include "RedaZav/Localization/ZidiText.h"

QString WhisperEnvironmentStatus::defaultInstallHint()
{
    // Beside the card's Copy button, which copies the terminal commands.
    return zidiText(QStringLiteral("Copy: commands that build whisper-cli and fetch a model"),
                    QStringLiteral("Kopyala: whisper-cli'yi derleyen ve model indiren komutlar"));
}
