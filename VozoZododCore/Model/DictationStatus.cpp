#include "DictationStatus.h"

#include "RedaZav/Localization/ZidiText.h"

bool DictationStatus::isActive() const
{
    return m_kind == Kind::listening || m_kind == Kind::transcribing || m_kind == Kind::polishing;
}

QString DictationStatus::label(ZidiLanguage uiLanguage) const
{
    switch (m_kind) {
    case Kind::idle:
        return zidiText(QStringLiteral("Ready"), QStringLiteral("Hazır"), uiLanguage);
    case Kind::listening:
        return zidiText(QStringLiteral("Listening…"), QStringLiteral("Dinleniyor…"), uiLanguage);
    case Kind::transcribing:
        return zidiText(QStringLiteral("Transcribing…"), QStringLiteral("Çözümleniyor…"), uiLanguage);
    case Kind::polishing:
        return zidiText(QStringLiteral("Polishing…"), QStringLiteral("Düzenleniyor…"), uiLanguage);
    case Kind::injected:
        return zidiText(QStringLiteral("Inserted"), QStringLiteral("Yazıldı"), uiLanguage);
    case Kind::error:
        return m_message;
    }
    Q_UNREACHABLE();
    return {};
}
