#pragma once

#include "VozoZododCore/Model/RawValueEnum.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>
#include <QStringList>

// The recognition language the user chose. `automatic` is stored as "auto"
// (a keyword in C++, hence the longer case name).
enum class VoiceLanguageMode : unsigned char { turkish, english, automatic };

template <>
struct ZidiEnumTable::TableOf<VoiceLanguageMode>
{
    struct Row
    {
        VoiceLanguageMode kind;
        const char *rawValue;
        const char *english;
        const char *turkish;
        const char *shortTag;
        const char *whisperLanguageCode;
        // Null where the system's languages decide.
        const char *speechLocale;
    };
    static constexpr Row rows[] = {
        {VoiceLanguageMode::turkish, "turkish", "Turkish (tr-TR)", "Türkçe (tr-TR)", "TR", "tr", "tr-TR"},
        {VoiceLanguageMode::english, "english", "English (en-US)", "İngilizce (en-US)", "EN", "en", "en-US"},
        {VoiceLanguageMode::automatic, "auto", "Auto (System Locale)", "Otomatik (Sistem Dili)", "AUTO", "auto",
         nullptr},
    };
};

QString rawValue(VoiceLanguageMode mode);
QString displayName(VoiceLanguageMode mode, ZidiLanguage uiLanguage);
// Compact badge: "TR", "EN", "AUTO".
QString shortTag(VoiceLanguageMode mode);
// The language argument of the whisper tool; "auto" stays "auto".
QString whisperLanguageCode(VoiceLanguageMode mode);
// The concrete locale handed to the recognisers. For `automatic` only the
// first of the system's preferred languages counts: "tr…" gives "tr-TR",
// anything else (or none) "en-US".
QString speechLocaleIdentifier(VoiceLanguageMode mode);
QString speechLocaleIdentifier(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages);
// Whether Turkish text rules apply to the dictated content.
bool effectiveIsTurkish(VoiceLanguageMode mode);
bool effectiveIsTurkish(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages);
