#include "ZidiCreditsError.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Localization/ZidiText.h"

QString ZidiCreditsError::description(ZidiLanguage language) const
{
    const QString portal = ZidiCreditsAccountManager::portalHost();
    switch (kind) {
    case Kind::insufficientCredits:
        return zidiText(QStringLiteral("Insufficient ZezuvadEd Credits. Top up at ") + portal
                            + QStringLiteral(" or switch to your own API key / local Ollama."),
                        QStringLiteral("ZezuvadEd Krediniz yetersiz. ") + portal
                            + QStringLiteral(" üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel "
                                             "Ollama'ya geçebilirsiniz."),
                        language);
    case Kind::serverError:
        return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + message;
    case Kind::signInFailed:
        return message;
    case Kind::invalidGatewayURL:
        return zidiText(QStringLiteral("Invalid ZezuvadEd API gateway URL."),
                        QStringLiteral("Geçersiz ZezuvadEd API geçit adresi."), language);
    case Kind::notSignedIn:
        return zidiText(QStringLiteral("Connect your ") + portal
                            + QStringLiteral(" account first to use ZezuvadEd Credits."),
                        QStringLiteral("ZezuvadEd Kredisi kullanmak için önce ") + portal
                            + QStringLiteral(" hesabınızı bağlayın."),
                        language);
    case Kind::unauthorized:
        return zidiText(QStringLiteral("Your ZezuvadEd session expired. Please reconnect your ") + portal
                            + QStringLiteral(" account."),
                        QStringLiteral("ZezuvadEd oturumunuzun süresi doldu. Lütfen ") + portal
                            + QStringLiteral(" hesabınızı yeniden bağlayın."),
                        language);
    case Kind::signInTimedOut:
        return zidiText(QStringLiteral("Browser sign-in timed out. Please try connecting again."),
                        QStringLiteral("Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin."),
                        language);
    case Kind::signInCancelled:
        return zidiText(QStringLiteral("Sign-in was cancelled."), QStringLiteral("Hesap bağlantısı iptal edildi."),
                        language);
    case Kind::transport:
        return zidiText(QStringLiteral("Could not reach the ZezuvadEd account server: "),
                        QStringLiteral("ZezuvadEd hesap sunucusuna ulaşılamadı: "), language)
            + message;
    case Kind::tokenNotSaved:
        return zidiText(QStringLiteral("The ZezuvadEd account token could not be saved to ") + message
                            + QStringLiteral(". Check that its folder can be written and the disk is not full, then "
                                             "connect again."),
                        QStringLiteral("ZezuvadEd hesap jetonu ") + message
                            + QStringLiteral(" dosyasına kaydedilemedi. Klasörünün yazılabilir olduğunu ve diskte yer "
                                             "bulunduğunu denetleyip yeniden bağlanın."),
                        language);
    case Kind::decoding:
        break;
    }
    return zidiText(QStringLiteral("The ZezuvadEd account server sent an answer this app cannot read: "),
                    QStringLiteral("ZezuvadEd hesap sunucusunun yanıtı okunamadı: "), language)
        + message;
}

QString ZidiCreditsError::description() const
{
    return description(ZidiLanguage::current());
}
