#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditsCancellation.h"
#include "RedaZav/CreditsAccount/ZidiCreditsError.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

// One request to the account server and its raw answer: what every account
// call of the credits manager shares.
namespace ZidiAccountServerCall {

constexpr qint64 maxAnswerBytes = 1024 * 1024;

struct Request
{
    QByteArray method;
    QString path;
    int timeoutMs = 15'000;
    // Sent as "Authorization: Bearer" together with the app header.
    std::optional<QString> token;
    std::optional<QJsonObject> body;
};

struct Answer
{
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The body as UTF-8, empty when it is not valid UTF-8.
    QString text() const;
    // The body as a JSON object, nothing when it is not one.
    std::optional<QJsonObject> object() const;
    ZidiCreditsError serverError() const { return ZidiCreditsError::serverError(status, text()); }
};

// `gateway` + `path` when that is an http(s) address the account's token may
// travel to (https, or plain http to this machine); else invalidGatewayURL.
ZidiExpected<QUrl, ZidiCreditsError> endpoint(const QString &gateway, const QString &path);

// Sends on `session` (call on its thread); `done` runs there once, except
// after `cancellation` was cancelled (the reply is then aborted and nothing
// runs). `abortContext` is a long-lived object on the session's thread that
// carries the abort.
void send(QNetworkAccessManager *session, QObject *abortContext, const QUrl &url, const Request &request,
          const ZidiCreditsCancellationPtr &cancellation, std::function<void(ZidiExpected<Answer, ZidiCreditsError>)> done);

} // namespace ZidiAccountServerCall
