#include "TranscriptionEngineKind.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(TranscriptionEngineKind kind)
{
    switch (kind) {
    case TranscriptionEngineKind::appleOnDevice:
        return QStringLiteral("appleOnDevice");
    case TranscriptionEngineKind::whisperCLI:
        return QStringLiteral("whisperCLI");
    }
    Q_UNREACHABLE();
    return {};
}

QString displayName(TranscriptionEngineKind kind, ZidiLanguage uiLanguage)
{
    switch (kind) {
    case TranscriptionEngineKind::appleOnDevice:
        return zidiText(QStringLiteral("Apple On-Device Speech (Zero Setup)"),
                        QStringLiteral("Apple Yerleşik Konuşma (Kurulumsuz)"), uiLanguage);
    case TranscriptionEngineKind::whisperCLI:
        return zidiText(QStringLiteral("Local Whisper CLI (whisper-cpp)"), QStringLiteral("Yerel Whisper CLI (whisper-cpp)"),
                        uiLanguage);
    }
    Q_UNREACHABLE();
    return {};
}

QString shortBadge(TranscriptionEngineKind kind)
{
    switch (kind) {
    case TranscriptionEngineKind::appleOnDevice:
        return QStringLiteral("Apple Speech");
    case TranscriptionEngineKind::whisperCLI:
        return QStringLiteral("Whisper");
    }
    Q_UNREACHABLE();
    return {};
}
