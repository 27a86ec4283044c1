#include "TextPolishMode.h"

#include "RedaZav/Localization/ZidiText.h"

QString rawValue(TextPolishMode mode)
{
    switch (mode) {
    case TextPolishMode::raw:
        return QStringLiteral("raw");
    case TextPolishMode::cleanPunctuation:
        return QStringLiteral("cleanPunctuation");
    case TextPolishMode::email:
        return QStringLiteral("email");
    case TextPolishMode::codeNotes:
        return QStringLiteral("codeNotes");
    case TextPolishMode::summary:
        return QStringLiteral("summary");
    }
    Q_UNREACHABLE();
    return {};
}

QString displayName(TextPolishMode mode, ZidiLanguage uiLanguage)
{
    switch (mode) {
    case TextPolishMode::raw:
        return zidiText(QStringLiteral("Raw Transcript"), QStringLiteral("Ham Metin"), uiLanguage);
    case TextPolishMode::cleanPunctuation:
        return zidiText(QStringLiteral("Clean & Punctuated"), QStringLiteral("Temiz & Noktalama"), uiLanguage);
    case TextPolishMode::email:
        return zidiText(QStringLiteral("Email Polish"), QStringLiteral("E-posta Tonu"), uiLanguage);
    case TextPolishMode::codeNotes:
        return zidiText(QStringLiteral("Developer Notes"), QStringLiteral("Geliştirici Notu"), uiLanguage);
    case TextPolishMode::summary:
        return zidiText(QStringLiteral("Bullet Summary"), QStringLiteral("Madde Özeti"), uiLanguage);
    }
    Q_UNREACHABLE();
    return {};
}

QString symbolName(TextPolishMode mode)
{
    switch (mode) {
    case TextPolishMode::raw:
        return QStringLiteral("text.alignleft");
    case TextPolishMode::cleanPunctuation:
        return QStringLiteral("sparkles");
    case TextPolishMode::email:
        return QStringLiteral("envelope.fill");
    case TextPolishMode::codeNotes:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case TextPolishMode::summary:
        return QStringLiteral("list.bullet.rectangle");
    }
    Q_UNREACHABLE();
    return {};
}
