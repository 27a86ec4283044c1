#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// Which recogniser turns audio into text: the on-device one (PocketSphinx)
// or the whisper tool. The raw values are a file format and keep their
// historical names.
enum class TranscriptionEngineKind : unsigned char { appleOnDevice, whisperCLI };

template <>
struct ZidiEnumTable::TableOf<TranscriptionEngineKind>
{
    struct Row
    {
        TranscriptionEngineKind kind;
        const char *rawValue;
        const char *english;
        const char *turkish;
        const char *shortBadge;
    };
    static constexpr Row rows[] = {
        {TranscriptionEngineKind::appleOnDevice, "appleOnDevice", "PocketSphinx On-Device Speech (Zero Setup)",
         "PocketSphinx Yerleşik Konuşma (Kurulumsuz)", "PocketSphinx"},
        {TranscriptionEngineKind::whisperCLI, "whisperCLI", "Local Whisper CLI (whisper-cpp)",
         "Yerel Whisper CLI (whisper-cpp)", "Whisper"},
    };
};

QString rawValue(TranscriptionEngineKind kind);
QString displayName(TranscriptionEngineKind kind, ZidiLanguage uiLanguage);
// The same in every interface language.
QString shortBadge(TranscriptionEngineKind kind);
