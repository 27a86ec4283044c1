#pragma once

#include "RedaZav/AIClient/ZidiAIClientError.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class ZidiAIStream;
class ZidiCreditsAccountManager;
class ZidiTimerSource;

// The account balance a credits answer carried.
struct ZidiBillingBalance
{
    std::optional<double> availableUSD;
    std::optional<double> creditsAvailable;

    bool isEmpty() const { return !availableUSD && !creditsAvailable; }
    friend bool operator==(const ZidiBillingBalance &, const ZidiBillingBalance &) = default;
};

using ZidiAIResult = ZidiExpected<QString, ZidiAIClientError>;

// Sends a system prompt and a user prompt to a chat-completion service (local
// Ollama, an OpenAI-compatible service, the credits gateway) and returns the
// answer. A cheap value: copy it freely; one client may serve many calls.
// Call it on the thread that owns `session`. Nothing is retried.
class ZidiAIClient
{
public:
    // Receives the balance of each credits answer, on the session's thread,
    // before the call's own result. Without it the balance goes to the
    // shared credits store, and only when the saved account token paid for
    // the answer (an explicit key may belong to another account).
    using BillingUpdate = std::function<void(std::optional<double> availableUSD, std::optional<double> creditsAvailable)>;

    ZidiAIClient(QNetworkAccessManager *session, ZidiCreditsAccountManager *accountManager,
                 BillingUpdate onBillingUpdate = {});

    // Where the one-shot call's inactivity wait comes from
    // (ZidiTimerSource::system() unless set; it must outlive the calls).
    void setTimerSource(ZidiTimerSource *timerSource);

    // One request; `completion` runs once on `context`'s thread with the
    // answer trimmed, or the error. Destroying `context` aborts and releases
    // the request and nothing is called. Times out after 90 s without any
    // data; a connection that fails or times out after the answer began is
    // a transport error too.
    void complete(const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                  const std::optional<QString> &apiKey, QObject *context,
                  std::function<void(ZidiAIResult)> completion) const;

    // Starts the request at once and returns its stream of answer pieces
    // (owned by `parent`, or by the caller without one).
    ZidiAIStream *completeStreaming(const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                                    const std::optional<QString> &apiKey, QObject *parent = nullptr) const;

    // The error of a non-2xx answer from its status and body.
    static ZidiAIClientError parseHTTPError(int statusCode, const QByteArray &data);
    // The balance from the body's "zezuvaded_billing" object, gaps filled from
    // the reply's headers; either may be absent.
    static ZidiBillingBalance extractBillingBalance(const QNetworkReply *http, const std::optional<QJsonObject> &json);
    // A finite real from a number or a decimal text; nothing otherwise.
    static std::optional<double> parseFiniteDouble(const QJsonValue &value);
    // The answer text of a one-shot reply (OpenAI or Ollama form), trimmed.
    static std::optional<QString> extractNonStreamingContent(const QJsonObject &object);

private:
    friend class ZidiAIStream;

    // The credits store's sign-out generation as a request starts, for the
    // store to drop a balance that outlived a sign-out (0 when the balance
    // does not go to the store).
    quint64 signOutGenerationNow(const ZidiAIConfig &config) const;
    // Hands a balance on, then runs `then` on `context`'s thread.
    void notifyBillingUpdate(const ZidiBillingBalance &balance, bool usedSavedToken, quint64 signOutGeneration,
                             QObject *context, std::function<void()> then) const;

    QNetworkAccessManager *m_session = nullptr;
    ZidiCreditsAccountManager *m_accountManager = nullptr;
    ZidiTimerSource *m_timerSource = nullptr;
    BillingUpdate m_onBillingUpdate;
};
