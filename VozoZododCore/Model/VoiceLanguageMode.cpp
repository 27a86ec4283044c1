/*
 * Answers table lookups for the recognition language and resolves each mode to a concrete locale.
 * The Turkish check is made on that resolved locale, so text rules and recogniser agree even in
 * automatic mode.
 */
#include "VoiceLanguageMode.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(VoiceLanguageMode mode)
{
    return QLatin1String(ZidiEnumTable::row(mode).rawValue);
}

QString displayName(VoiceLanguageMode mode, ZidiLanguage uiLanguage)
{
    const auto &row = ZidiEnumTable::row(mode);
    return zidiText(QString::fromUtf8(row.english), QString::fromUtf8(row.turkish), uiLanguage);
}

QString shortTag(VoiceLanguageMode mode)
{
    return QLatin1String(ZidiEnumTable::row(mode).shortTag);
}

QString whisperLanguageCode(VoiceLanguageMode mode)
{
    return QLatin1String(ZidiEnumTable::row(mode).whisperLanguageCode);
}

QString speechLocaleIdentifier(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages)
{
    // A fixed mode returns here and ignores the system's languages.
    if (const char *fixed = ZidiEnumTable::row(mode).speechLocale)
        return QLatin1String(fixed);
    // Lower-cased so that "TR-tr" matches too. The list "tr-CY", "en-US" gives "tr-TR", while
    // "de-DE", "tr-TR" gives "en-US", because the second entry is not consulted.
    const QString first = systemPreferredLanguages.isEmpty() ? QStringLiteral("en")
                                                             : systemPreferredLanguages.constFirst().toLower();
    return first.startsWith(QLatin1String("tr")) ? QStringLiteral("tr-TR") : QStringLiteral("en-US");
}

QString speechLocaleIdentifier(VoiceLanguageMode mode)
{
    // Fixed modes skip the query for the system's languages; the empty list passed here is never
    // looked at.
    if (ZidiEnumTable::row(mode).speechLocale)
        return speechLocaleIdentifier(mode, {});
    return speechLocaleIdentifier(mode, ZidiLanguage::systemPreferredLanguages());
}

namespace {

// Every mode, fixed or not, ends in a concrete locale; Turkish rules follow it.
bool isTurkishLocale(const QString &locale)
{
    return locale.toLower().startsWith(QLatin1String("tr"));
}

} // namespace

bool effectiveIsTurkish(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages)
{
    return isTurkishLocale(speechLocaleIdentifier(mode, systemPreferredLanguages));
}

bool effectiveIsTurkish(VoiceLanguageMode mode)
{
    return isTurkishLocale(speechLocaleIdentifier(mode));
}
