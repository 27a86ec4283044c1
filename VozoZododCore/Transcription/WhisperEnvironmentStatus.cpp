#include "VozoZododCore/Transcription/WhisperEnvironmentStatus.h"

#include "RedaZav/Localization/ZidiText.h"

QString WhisperEnvironmentStatus::defaultInstallHint()
{
    return zidiText(QStringLiteral("Build whisper.cpp from source and put whisper-cli on your PATH"),
                    QStringLiteral("whisper.cpp'yi kaynaktan derleyin ve whisper-cli'yi PATH'e ekleyin"));
}
