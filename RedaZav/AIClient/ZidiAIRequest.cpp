/*
 * Builds the network request and JSON body of a chat call, and words the errors of replies that
 * failed below HTTP or grew too big. build() checks the endpoint first, then picks the credential
 * the provider needs, then makes sure that credential may travel over this URL; only after that
 * does it fill in headers and body. It sends nothing: the caller posts the result, and Prepared
 * tells it whether the saved account token was used.
 */
#include "ZidiAIRequest_p.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiServerAddress.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrl>

namespace ZidiAIRequest {

ZidiExpected<Prepared, ZidiAIClientError> build(const QString &systemPrompt, const QString &userPrompt,
                                               const ZidiAIConfig &config, const std::optional<QString> &apiKey,
                                               bool stream, const ZidiCreditsAccountManager *accountManager)
{
    const QUrl url(config.endpointURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The network stack would also read file: and other URLs.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return zidiUnexpected(ZidiAIClientError::invalidEndpoint());

    std::optional<QString> credential;
    bool usesSavedToken = false;
    const QString givenKey = apiKey.value_or(QString()).trimmed();
    switch (config.provider) {
    case ZidiAIProvider::ollamaLocal:
        break;
    case ZidiAIProvider::openAI:
        if (givenKey.isEmpty())
            return zidiUnexpected(ZidiAIClientError::missingAPIKey());
        credential = givenKey;
        break;
    case ZidiAIProvider::zezuvadEdCredits:
        // A key given by the caller wins over the saved token, and usesSavedToken then stays
        // false.
        if (!givenKey.isEmpty()) {
            credential = givenKey;
            break;
        }
        // The account's token belongs to its gateway and goes nowhere else.
        if (accountManager && ZidiServerAddress::isSameOrigin(url, QUrl(accountManager->gatewayURL())))
            credential = accountManager->savedToken();
        // Also reached without an account manager or with an endpoint of another origin, since
        // credential was then never set.
        if (!credential || credential->isEmpty())
            return zidiUnexpected(ZidiAIClientError::missingAPIKey());
        usesSavedToken = true;
        break;
    }
    // Comes after the switch so that it covers given keys and the saved token alike. Ollama sets
    // no credential, so this check does not apply to its plain http endpoint.
    if (credential && !ZidiUrlPolicy::isHttpsOrLoopback(url))
        return zidiUnexpected(ZidiAIClientError::keyNeedsSecureEndpoint());

    QNetworkRequest request(url);
    // The one-shot call keeps its own inactivity wait on the client's timer source.
    if (stream)
        request.setTransferTimeout(streamTimeoutMs);
    // A redirect to another scheme, host or port then fails instead of taking the Authorization
    // header along.
    if (credential)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    if (stream && config.provider != ZidiAIProvider::ollamaLocal)
        request.setRawHeader("Accept", "text/event-stream");
    if (credential)
        request.setRawHeader("Authorization", "Bearer " + credential->toUtf8());
    if (config.provider == ZidiAIProvider::zezuvadEdCredits)
        request.setRawHeader("X-Zoredir-App", ZidiCreditsAccountManager::currentAppHeader().toUtf8());

    QJsonObject body{
        {QStringLiteral("model"), config.model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userPrompt}}}},
    };
    // Ollama streams unless told not to, so its one-shot call must say false; the OpenAI format
    // treats an absent field as false.
    if (stream)
        body.insert(QStringLiteral("stream"), true);
    else if (config.provider == ZidiAIProvider::ollamaLocal)
        body.insert(QStringLiteral("stream"), false);
    return Prepared{request, ZidiJson::encodeCompact(body), usesSavedToken};
}

ZidiAIClientError transportError(const QNetworkReply *reply)
{
    // Our own aborts never get here (they end the call quietly), so an
    // aborted transfer is the network stack's inactivity timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return ZidiAIClientError::transport(QNetworkReply::TimeoutError,
                                            zidiText(QStringLiteral("The request timed out."),
                                                     QStringLiteral("İstek zaman aşımına uğradı.")));
    return ZidiAIClientError::transport(reply->error(), reply->errorString());
}

ZidiAIClientError responseTooLarge()
{
    return ZidiAIClientError::transport(QNetworkReply::UnknownContentError,
                                        zidiText(QStringLiteral("response too large"), QStringLiteral("yanıt çok büyük")));
}

// Example: 'a' E2 82 walks back over 82, finds the lead E2, which needs 2 continuation bytes but
// has 1, and returns only 'a'. With AC added the count is 2 and everything stays.
QByteArray withoutIncompleteTail(const QByteArray &bytes)
{
    // Walk back over continuation bytes to the last lead byte and keep it
    // only when its whole sequence is there.
    qsizetype i = bytes.size();
    qsizetype continuation = 0;
    // Three steps are enough, as a UTF-8 character has at most three continuation bytes.
    while (i > 0 && continuation < 3 && (uchar(bytes[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    // Empty input, or at most three continuation bytes with no lead before them: there is nothing
    // to judge, so it goes back unchanged.
    if (i == 0)
        return bytes;
    const uchar lead = uchar(bytes[i - 1]);
    qsizetype needed = 0;
    if ((lead & 0xE0) == 0xC0)
        needed = 1;
    else if ((lead & 0xF0) == 0xE0)
        needed = 2;
    else if ((lead & 0xF8) == 0xF0)
        needed = 3;
    else
        return bytes;
    // Cutting at i - 1 drops the lead byte together with its continuation bytes.
    return continuation < needed ? bytes.left(i - 1) : bytes;
}

} // namespace ZidiAIRequest
