#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <array>

// Which recogniser turns audio into text. The raw values are a file format
// and keep their historical names.
enum class TranscriptionEngineKind : unsigned char { appleOnDevice, whisperCLI };

template <>
struct EnumCases<TranscriptionEngineKind>
{
    static constexpr std::array values{TranscriptionEngineKind::appleOnDevice, TranscriptionEngineKind::whisperCLI};
};

QString rawValue(TranscriptionEngineKind kind);
QString displayName(TranscriptionEngineKind kind, ZidiLanguage uiLanguage);
// The same in every interface language.
QString shortBadge(TranscriptionEngineKind kind);
