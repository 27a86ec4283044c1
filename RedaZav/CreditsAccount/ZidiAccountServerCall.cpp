/*
 * Sends one HTTP request to the account server and turns its end into an answer or an error.
 * endpoint() vets the address, send() starts the request and returns at once, and the finished
 * handler later calls `done`. `done` runs at most once, and not at all after a cancellation. An
 * HTTP error status still arrives as an Answer, so the receiver has to look at the status before
 * using text() or object().
 */
#include "ZidiAccountServerCall_p.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <memory>

namespace ZidiAccountServerCall {

QString Answer::text() const
{
    // Stateless makes a character cut off at the end of the body an error instead of input held
    // back for a next part.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError() tells something only after it.
    const QString decoded = decoder.decode(body);
    return decoder.hasError() ? QString() : decoded;
}

std::optional<QJsonObject> Answer::object() const
{
    // Broken JSON gives a null document, which fails the same test as an array does.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

ZidiExpected<QUrl, ZidiCreditsError> endpoint(const QString &gateway, const QString &path)
{
    const QUrl url(gateway + path, QUrl::StrictMode);
    // The token and the answers' tokens travel on every one of these calls.
    if (!url.isValid() || !ZidiUrlPolicy::isHttpsOrLoopback(url))
        return zidiUnexpected(ZidiCreditsError::invalidGatewayURL());
    return url;
}

void send(QNetworkAccessManager *session, QObject *abortContext, const QUrl &url, const Request &request,
          const ZidiCreditsCancellationPtr &cancellation, std::function<void(ZidiExpected<Answer, ZidiCreditsError>)> done)
{
    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(request.timeoutMs);
    // Redirects within the same origin are followed; another origin must not receive the bearer
    // token.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (request.body)
        networkRequest.setRawHeader("Content-Type", "application/json");
    if (request.token) {
        networkRequest.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
        networkRequest.setRawHeader("X-Zoredir-App", ZidiCreditsAccountManager::currentAppHeader().toUtf8());
    }
    const QByteArray body = request.body ? ZidiJson::encodeCompact(*request.body) : QByteArray();
    QNetworkReply *reply = session->sendCustomRequest(networkRequest, request.method, body);

    // Shared by the two handlers below, which run after send() has returned.
    struct State
    {
        bool tooLarge = false;
    };
    auto state = std::make_shared<State>();
    // `abortContext` has to live on the reply's thread, as the queued call runs there. Both
    // pointers are guarded because either object may be gone by then.
    if (cancellation) {
        // The hook may run on any thread; the reply is touched only on its own.
        cancellation->onCancel([abortContext = QPointer<QObject>(abortContext), reply = QPointer<QNetworkReply>(reply)] {
            if (abortContext)
                QMetaObject::invokeMethod(abortContext.data(), [reply] {
                    if (reply)
                        reply->abort();
                }, Qt::QueuedConnection);
        });
    }
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state](qint64 received, qint64) {
        // An answer of exactly maxAnswerBytes passes. The flag is set before abort(), since
        // abort() emits finished and that handler reads it.
        if (received > maxAnswerBytes && !state->tooLarge) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, cancellation, done = std::move(done)] {
        // Placed before the first return so that each way out frees the reply.
        reply->deleteLater();
        if (cancellation && cancellation->isCancelled())
            return;
        if (state->tooLarge) {
            done(zidiUnexpected(ZidiCreditsError::transport(
                zidiText(QStringLiteral("answer too large"), QStringLiteral("yanıt çok büyük")))));
            return;
        }
        // This test comes before the connection test because Qt's error for a refused redirect
        // also lies below the proxy range and would be reported as a transport failure.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect still here was not followed: it leads to another server.
        if (status.isValid() && status.toInt() >= 300 && status.toInt() <= 399 && reply->hasRawHeader("Location")) {
            done(zidiUnexpected(ZidiCreditsError::invalidGatewayURL()));
            return;
        }
        // Errors below the proxy range are the connection's own (refused,
        // reset, closed early): with a head already read, the body was cut
        // off, and a partial answer is a connection failure, not a bad record.
        const bool connectionFailed =
            reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ProxyConnectionRefusedError;
        // A refused connection (error 1) fails here, while a 404 (error 203) lies above the proxy
        // range (from 101) and goes on as an Answer with status 404.
        if (!status.isValid() || connectionFailed) {
            if (reply->error() == QNetworkReply::NoError)
                done(zidiUnexpected(ZidiCreditsError::serverError(0, QStringLiteral("No HTTP response"))));
            else if (reply->error() == QNetworkReply::OperationCanceledError)
                // Our own aborts never get here: this is the transfer timeout.
                done(zidiUnexpected(ZidiCreditsError::transport(
                    zidiText(QStringLiteral("The request timed out."), QStringLiteral("İstek zaman aşımına uğradı.")))));
            else
                done(zidiUnexpected(ZidiCreditsError::transport(reply->errorString())));
            return;
        }
        done(Answer{status.toInt(), reply->readAll()});
    });
}

} // namespace ZidiAccountServerCall
