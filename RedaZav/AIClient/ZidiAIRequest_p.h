#pragma once

#include "RedaZav/AIClient/ZidiAIClientError.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <optional>

class QNetworkReply;
class ZidiCreditsAccountManager;

// What the one-shot and the streaming call share: building the request and
// reading the reply's failure.
namespace ZidiAIRequest {

struct Prepared
{
    QNetworkRequest request;
    QByteArray body;
    // The account's saved token pays for this request.
    bool usesSavedToken = false;
};

constexpr int oneShotTimeoutMs = 90'000;
constexpr int streamTimeoutMs = 180'000;
constexpr qint64 maxBodyBytes = 8 * 1024 * 1024;
constexpr qint64 maxStreamLineBytes = 1024 * 1024;
constexpr qsizetype maxErrorBodyBytes = 8192;

ZidiExpected<Prepared, ZidiAIClientError> build(const QString &systemPrompt, const QString &userPrompt,
                                               const ZidiAIConfig &config, const std::optional<QString> &apiKey,
                                               bool stream, const ZidiCreditsAccountManager *accountManager);

// The error of a reply that ended without an HTTP answer and that we did
// not abort ourselves.
ZidiAIClientError transportError(const QNetworkReply *reply);
ZidiAIClientError responseTooLarge();

// `bytes` without an incomplete UTF-8 sequence at its end (a prefix cut
// inside a character).
QByteArray withoutIncompleteTail(const QByteArray &bytes);

} // namespace ZidiAIRequest
