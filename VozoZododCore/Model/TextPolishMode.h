/*
 * Defines the ways of shaping the final text and keeps everything fixed about each one, from
 * stored text to icon, in a single table row. A new mode needs both an enumerator and a row here.
 */
#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// How the text processor shapes the final text.
enum class TextPolishMode : unsigned char { raw, cleanPunctuation, email, codeNotes, summary };

// Stands in the header because C++ requires the specialisation to be declared before any code that
// would instantiate the table for this type.
template <>
struct ZidiEnumTable::TableOf<TextPolishMode>
{
    struct Row
    {
        TextPolishMode kind;
        const char *rawValue;
        const char *english;
        const char *turkish;
        const char *symbolName;
    };
    // The raw values are the stored form and must stay stable, while the names may change.
    static constexpr Row rows[] = {
        {TextPolishMode::raw, "raw", "Raw Transcript", "Ham Metin", "text.alignleft"},
        {TextPolishMode::cleanPunctuation, "cleanPunctuation", "Clean & Punctuated", "Temiz & Noktalama", "sparkles"},
        {TextPolishMode::email, "email", "Email Polish", "E-posta Tonu", "envelope.fill"},
        {TextPolishMode::codeNotes, "codeNotes", "Developer Notes", "Geliştirici Notu",
         "chevron.left.forwardslash.chevron.right"},
        {TextPolishMode::summary, "summary", "Bullet Summary", "Madde Özeti", "list.bullet.rectangle"},
    };
};

QString rawValue(TextPolishMode mode);
QString displayName(TextPolishMode mode, ZidiLanguage uiLanguage);
// Name of the icon shown beside the mode ("sparkles", "envelope.fill", …).
QString symbolName(TextPolishMode mode);
