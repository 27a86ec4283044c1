/*
 * Turns an error's kind, HTTP status and message into one sentence for the user in the asked
 * language, and into an English line for the log. The kind decides how the message is used: it is
 * the whole text for signInFailed, a trailing detail for transport and decoding, and the place of
 * the failed save for tokenNotSaved. For serverError it holds the server's answer, which stays out
 * of the user's sentence and reaches only logText(). Both other methods build on
 * description(language), so a new kind needs its wording there.
 */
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
    case Kind::serverError: {
        const QString code = QStringLiteral(" (HTTP ") + QString::number(status) + u')';
        // The order of these tests matters: 0 or less means there is no HTTP status to show, so
        // `code` is left out. 503 then gives the "having a problem" text with " (HTTP 503)", and
        // 404 falls through to "turned the request down".
        if (status <= 0)
            return zidiText(QStringLiteral("The ZezuvadEd account server did not answer. Please try again later."),
                            QStringLiteral("ZezuvadEd hesap sunucusu yanıt vermedi. Lütfen daha sonra yeniden deneyin."),
                            language);
        if (status >= 500)
            return zidiText(QStringLiteral("The ZezuvadEd account server is having a problem") + code
                                + QStringLiteral(". Please try again later."),
                            QStringLiteral("ZezuvadEd hesap sunucusunda bir sorun var") + code
                                + QStringLiteral(". Lütfen daha sonra yeniden deneyin."),
                            language);
        return zidiText(QStringLiteral("The ZezuvadEd account server turned the request down") + code + u'.',
                        QStringLiteral("ZezuvadEd hesap sunucusu isteği geri çevirdi") + code + u'.', language);
    }
    // Returned as it stands, so `language` has no effect here and an empty message gives an empty
    // text.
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
    // Leaves the switch for the return below, which also gives a text for a value outside the
    // enumerators. With no default label, compilers can warn when a new kind is not handled.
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

QString ZidiCreditsError::logText() const
{
    // English is fixed here, so log lines read the same whatever language the interface uses.
    const QString text = description(ZidiLanguage(ZidiLanguage::en));
    if (kind != Kind::serverError)
        return text;
    // The answer may be a whole page: its start is enough to tell it apart.
    constexpr qsizetype shownCharacters = 300;
    // Cutting comes before simplified(), so a 5000-character page has only its first 300
    // characters processed; a shorter answer is taken whole. simplified() then turns line breaks
    // and runs of spaces into single spaces, which keeps the entry on one line and can leave it
    // under 300 characters.
    return text + QStringLiteral(" Answer: ") + message.left(shownCharacters).simplified();
}
