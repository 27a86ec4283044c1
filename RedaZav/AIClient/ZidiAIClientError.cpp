/*
 * Turns a failure's kind and its stored details into a sentence for the user, in English or
 * Turkish. The error itself keeps only data, and the text is put together on each call. Server
 * messages are added untranslated, in brackets after the credit errors and directly after the HTTP
 * and transport prefixes.
 */
#include "ZidiAIClientError.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Localization/ZidiText.h"

namespace {

// " (message)" for a message that is not blank.
QString messageSuffix(const std::optional<QString> &message)
{
    // An absent message and one of spaces only both end as an empty text, which avoids a bare "
    // ()". The message " quota used " gives " (quota used)".
    const QString trimmed = message.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QString() : QStringLiteral(" (") + trimmed + u')';
}

} // namespace

QString ZidiAIClientError::description(ZidiLanguage language) const
{
    const QString portal = ZidiCreditsAccountManager::portalHost();
    // There is no default case, so a compiler can warn when a new kind has no text. The cancelled
    // kind breaks out to the return at the end, which also gives a result for a value outside the
    // enum.
    switch (kind) {
    case Kind::invalidEndpoint:
        return zidiText(QStringLiteral("Invalid AI endpoint URL."), QStringLiteral("Geçersiz AI uç noktası adresi."),
                        language);
    case Kind::keyNeedsSecureEndpoint:
        return zidiText(QStringLiteral("AI keys are sent only over https or to this computer: use an https address "
                                       "for this AI endpoint."),
                        QStringLiteral("AI anahtarları yalnızca https üzerinden ya da bu bilgisayara gönderilir: bu AI "
                                       "uç noktası için https ile başlayan bir adres kullanın."),
                        language);
    case Kind::missingAPIKey:
        return zidiText(QStringLiteral("API key or ZezuvadEd credit token is required for this provider."),
                        QStringLiteral("Bu sağlayıcı için API anahtarı veya ZezuvadEd kredi jetonu gereklidir."),
                        language);
    case Kind::emptyResponse:
        return zidiText(QStringLiteral("Provider returned an empty response."),
                        QStringLiteral("Sağlayıcı boş yanıt döndürdü."), language);
    case Kind::httpError:
        // Reads the same in both languages: status 404 with "not found" gives "HTTP 404: not
        // found".
        return QStringLiteral("HTTP ") + QString::number(code) + QStringLiteral(": ") + message.value_or(QString());
    case Kind::insufficientCredits:
        return zidiText(QStringLiteral("Insufficient ZezuvadEd Credits. Top up at ") + portal
                            + QStringLiteral("/en/credits or switch to your own API key / local Ollama."),
                        QStringLiteral("ZezuvadEd Krediniz yetersiz. ") + portal
                            + QStringLiteral("/kredi üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel "
                                             "Ollama'ya geçebilirsiniz."),
                        language)
            + messageSuffix(message);
    case Kind::appBudgetExceeded: {
        const QString name = app.value_or(QString()).trimmed();
        // Both sentences start with a space because the app's name, or "This app" when the name is
        // absent or blank, is put in front: "Notes" gives "Notes reached its ZezuvadEd credit
        // spending limit".
        const QString english = QStringLiteral(" reached its ZezuvadEd credit spending limit. Increase or remove the "
                                               "limit from the Credits menu or ")
            + portal + QStringLiteral("/en/usage, or switch to your own API key / local Ollama.");
        const QString turkish = QStringLiteral(" için belirlediğiniz ZezuvadEd kredi harcama limitine ulaşıldı. Üst "
                                               "çubuktaki Kredi menüsünden veya ")
            + portal
            + QStringLiteral("/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel Ollama'ya "
                             "geçebilirsiniz.");
        const QString text = name.isEmpty()
            ? zidiText(QStringLiteral("This app") + english, QStringLiteral("Bu uygulama") + turkish, language)
            : zidiText(name + english, name + turkish, language);
        return text + messageSuffix(message);
    }
    case Kind::transport:
        // Only the transfer's own text is shown; the network error number stays in code for
        // callers.
        return zidiText(QStringLiteral("Could not reach the AI service: "), QStringLiteral("AI hizmetine ulaşılamadı: "),
                        language)
            + message.value_or(QString());
    case Kind::cancelled:
        break;
    }
    return zidiText(QStringLiteral("The AI request was cancelled."), QStringLiteral("AI isteği iptal edildi."), language);
}

QString ZidiAIClientError::description() const
{
    // The language is read at each call, so a kept error follows a later change of language.
    return description(ZidiLanguage::current());
}
