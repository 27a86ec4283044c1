#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <array>

// How the text processor shapes the final text.
enum class TextPolishMode : unsigned char { raw, cleanPunctuation, email, codeNotes, summary };

template <>
struct EnumCases<TextPolishMode>
{
    static constexpr std::array values{TextPolishMode::raw, TextPolishMode::cleanPunctuation, TextPolishMode::email,
                                       TextPolishMode::codeNotes, TextPolishMode::summary};
};

QString rawValue(TextPolishMode mode);
QString displayName(TextPolishMode mode, ZidiLanguage uiLanguage);
// Name of the icon shown beside the mode ("sparkles", "envelope.fill", …).
QString symbolName(TextPolishMode mode);
