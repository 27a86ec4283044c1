#include "VoiceLanguageMode.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(VoiceLanguageMode mode)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return QStringLiteral("turkish");
    case VoiceLanguageMode::english:
        return QStringLiteral("english");
    case VoiceLanguageMode::automatic:
        return QStringLiteral("auto");
    }
    Q_UNREACHABLE();
    return {};
}

QString displayName(VoiceLanguageMode mode, ZidiLanguage uiLanguage)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return zidiText(QStringLiteral("Turkish (tr-TR)"), QStringLiteral("Türkçe (tr-TR)"), uiLanguage);
    case VoiceLanguageMode::english:
        return zidiText(QStringLiteral("English (en-US)"), QStringLiteral("İngilizce (en-US)"), uiLanguage);
    case VoiceLanguageMode::automatic:
        return zidiText(QStringLiteral("Auto (System Locale)"), QStringLiteral("Otomatik (Sistem Dili)"), uiLanguage);
    }
    Q_UNREACHABLE();
    return {};
}

QString shortTag(VoiceLanguageMode mode)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return QStringLiteral("TR");
    case VoiceLanguageMode::english:
        return QStringLiteral("EN");
    case VoiceLanguageMode::automatic:
        return QStringLiteral("AUTO");
    }
    Q_UNREACHABLE();
    return {};
}

QString whisperLanguageCode(VoiceLanguageMode mode)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return QStringLiteral("tr");
    case VoiceLanguageMode::english:
        return QStringLiteral("en");
    case VoiceLanguageMode::automatic:
        return QStringLiteral("auto");
    }
    Q_UNREACHABLE();
    return {};
}

QString speechLocaleIdentifier(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return QStringLiteral("tr-TR");
    case VoiceLanguageMode::english:
        return QStringLiteral("en-US");
    case VoiceLanguageMode::automatic:
        break;
    }
    const QString first = systemPreferredLanguages.isEmpty() ? QStringLiteral("en")
                                                             : systemPreferredLanguages.constFirst().toLower();
    return first.startsWith(QLatin1String("tr")) ? QStringLiteral("tr-TR") : QStringLiteral("en-US");
}

QString speechLocaleIdentifier(VoiceLanguageMode mode)
{
    if (mode != VoiceLanguageMode::automatic)
        return speechLocaleIdentifier(mode, {});
    return speechLocaleIdentifier(mode, ZidiLanguage::systemPreferredLanguages());
}

bool effectiveIsTurkish(VoiceLanguageMode mode, const QStringList &systemPreferredLanguages)
{
    switch (mode) {
    case VoiceLanguageMode::turkish:
        return true;
    case VoiceLanguageMode::english:
        return false;
    case VoiceLanguageMode::automatic:
        break;
    }
    return speechLocaleIdentifier(mode, systemPreferredLanguages).toLower().startsWith(QLatin1String("tr"));
}

bool effectiveIsTurkish(VoiceLanguageMode mode)
{
    if (mode != VoiceLanguageMode::automatic)
        return effectiveIsTurkish(mode, {});
    return effectiveIsTurkish(mode, ZidiLanguage::systemPreferredLanguages());
}
