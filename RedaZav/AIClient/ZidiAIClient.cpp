/*
 * Posts a chat-completion request and turns the reply into a trimmed answer or a typed error.
 * complete() has the request built, posts it and leaves the rest to signals: progress restarts the
 * inactivity wait, and the finished handler sorts out the failures before it reads the JSON. A
 * small state shared by these handlers records why a reply was aborted and whether its result is
 * settled. For the credits provider a balance found in the answer is handed on before the result
 * is. Streaming calls go to ZidiAIStream instead.
 */
#include "ZidiAIClient.h"

#include "RedaZav/AIClient/ZidiAIRequest_p.h"
#include "RedaZav/AIClient/ZidiAIStream.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Foundation/ZidiGraphemes.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

// Takes only a JSON string: a number, null or missing key gives nothing, so callers can go on to
// their next candidate. An empty string still counts as a text.
std::optional<QString> textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<QJsonObject> jsonObject(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<double> finiteValue(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseFiniteText(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? finiteValue(value) : std::nullopt;
}

} // namespace

ZidiAIClient::ZidiAIClient(QNetworkAccessManager *session, ZidiCreditsAccountManager *accountManager,
                           BillingUpdate onBillingUpdate)
    : m_session(session)
    , m_accountManager(accountManager)
    , m_timerSource(&ZidiTimerSource::system())
    , m_onBillingUpdate(std::move(onBillingUpdate))
{
}

void ZidiAIClient::setTimerSource(ZidiTimerSource *timerSource)
{
    m_timerSource = timerSource ? timerSource : &ZidiTimerSource::system();
}

void ZidiAIClient::complete(const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                            const std::optional<QString> &apiKey, QObject *context,
                            std::function<void(ZidiAIResult)> completion) const
{
    Q_ASSERT(m_session && context);
    // Read before the request takes the saved token: a sign-out after this
    // point makes the answer's balance stale.
    const quint64 signOutGeneration = signOutGenerationNow(config);
    auto prepared = ZidiAIRequest::build(systemPrompt, userPrompt, config, apiKey, false, m_accountManager);
    if (!prepared) {
        // Queued, so completion runs from the context's event loop and not inside this call, even
        // though nothing was sent.
        QMetaObject::invokeMethod(
            context, [completion, error = prepared.error()] { completion(zidiUnexpected(error)); },
            Qt::QueuedConnection);
        return;
    }

    QNetworkReply *reply = m_session->post(prepared->request, prepared->body);
    struct State
    {
        bool tooLarge = false;
        bool timedOut = false;
        // Set once the finished handler takes over or the context dies. It stops further timers
        // and keeps the reply's destroyed signal from reporting another result.
        bool delivered = false;
        bool contextGone = false;
        ZidiTimerHandle inactivity;
    };
    auto state = std::make_shared<State>();
    // Any data in either direction restarts the inactivity wait.
    const auto rearm = [reply, timers = m_timerSource, weakState = std::weak_ptr<State>(state)] {
        const std::shared_ptr<State> live = weakState.lock();
        if (!live || live->delivered)
            return;
        // The constant is in milliseconds and the timer takes seconds: 90000 would give 90.
        live->inactivity = timers->schedule(ZidiAIRequest::oneShotTimeoutMs / 1000.0, reply, [reply, weakState] {
            if (const std::shared_ptr<State> expired = weakState.lock()) {
                // abort() emits finished at once, so the flag must be set first or the finished
                // handler would not know of the timeout.
                expired->timedOut = true;
                reply->abort();
            }
        });
    };
    rearm();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, rearm);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, rearm);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state, rearm](qint64 received, qint64) {
        // A body of exactly maxBodyBytes still passes. The flag gives the finished handler the
        // reason and prevents a second abort if more progress is reported.
        if (received > ZidiAIRequest::maxBodyBytes && !state->tooLarge) {
            state->tooLarge = true;
            reply->abort();
            return;
        }
        rearm();
    });
    // Nobody is left to hear the answer: stop it and free it. The abort
    // finishes the reply at once, while the context's own connections are
    // still there: those must not call back into it.
    QObject::connect(context, &QObject::destroyed, reply, [reply, state] {
        state->delivered = true;
        state->contextGone = true;
        state->inactivity.reset();
        reply->abort();
        reply->deleteLater();
    });
    // The finished handler works on this copy, so it doesn't depend on the client object still
    // existing when the answer arrives.
    const ZidiAIClient client = *this;
    const bool credits = config.provider == ZidiAIProvider::zezuvadEdCredits;
    const bool usesSavedToken = prepared->usesSavedToken;
    // A session torn down under the request deletes it without finishing it.
    QObject::connect(reply, &QObject::destroyed, context, [state, completion] {
        if (!state->delivered)
            completion(zidiUnexpected(ZidiAIClientError::cancelled()));
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [=] {
        if (state->contextGone)
            return;
        state->delivered = true;
        state->inactivity.reset();
        reply->deleteLater();
        // Checked ahead of the status, because an aborted reply may already carry a 200 from its
        // head.
        if (state->tooLarge) {
            completion(zidiUnexpected(ZidiAIRequest::responseTooLarge()));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP head arrived. A timeout after the head leaves a valid
        // status, hence the separate flag.
        if (!status.isValid() || state->timedOut) {
            completion(zidiUnexpected(ZidiAIRequest::transportError(reply)));
            return;
        }
        const QByteArray data = reply->readAll();
        const int statusCode = status.toInt();
        // The status is judged before error(), because Qt also reports 4xx and 5xx answers as
        // errors there. Testing error() first would turn them into transport errors and lose the
        // server's reason in the body.
        if (statusCode < 200 || statusCode > 299) {
            completion(zidiUnexpected(parseHTTPError(statusCode, data)));
            return;
        }
        // The head said 2xx but the body was cut (reset, closed early): what
        // arrived is no answer, and the failure is the connection's.
        if (reply->error() != QNetworkReply::NoError) {
            completion(zidiUnexpected(ZidiAIRequest::transportError(reply)));
            return;
        }
        const std::optional<QJsonObject> object = jsonObject(data);
        const std::optional<QString> content = object ? extractNonStreamingContent(*object) : std::nullopt;
        // Holds its own copies, since the balance hand-over may run it after this handler has
        // returned.
        auto deliver = [completion, content] {
            if (content)
                completion(*content);
            else
                completion(zidiUnexpected(ZidiAIClientError::emptyResponse()));
        };
        // Even an answer without content carries the balance it cost.
        const ZidiBillingBalance balance = credits ? extractBillingBalance(reply, object) : ZidiBillingBalance{};
        if (balance.isEmpty())
            deliver();
        else
            client.notifyBillingUpdate(balance, usesSavedToken, signOutGeneration, context, deliver);
    });
}

ZidiAIStream *ZidiAIClient::completeStreaming(const QString &systemPrompt, const QString &userPrompt,
                                              const ZidiAIConfig &config, const std::optional<QString> &apiKey,
                                              QObject *parent) const
{
    return new ZidiAIStream(*this, systemPrompt, userPrompt, config, apiKey, parent);
}

quint64 ZidiAIClient::signOutGenerationNow(const ZidiAIConfig &config) const
{
    if (m_onBillingUpdate || config.provider != ZidiAIProvider::zezuvadEdCredits)
        return 0;
    return ZidiCreditsAccountStore::shared()->signOutGeneration();
}

// The first matching route decides. A billing callback gets the balance whichever key paid;
// without one, a balance paid by an explicit key is dropped; otherwise the shared store applies
// it, directly on its own thread or queued to it. The sign-out generation travels along so that
// the store can compare it with its own.
void ZidiAIClient::notifyBillingUpdate(const ZidiBillingBalance &balance, bool usedSavedToken,
                                       quint64 signOutGeneration, QObject *context, std::function<void()> then) const
{
    if (m_onBillingUpdate) {
        m_onBillingUpdate(balance.availableUSD, balance.creditsAvailable);
        then();
        return;
    }
    if (!usedSavedToken) {
        then();
        return;
    }
    ZidiCreditsAccountStore *store = ZidiCreditsAccountStore::shared();
    if (store->thread() == QThread::currentThread()) {
        store->applyLiveBillingBalance(balance.availableUSD, balance.creditsAvailable, signOutGeneration);
        then();
        return;
    }
    // The store publishes on its own (the GUI) thread; the caller hears back
    // only once the balance is applied.
    QMetaObject::invokeMethod(
        store,
        [store, balance, signOutGeneration, target = QPointer<QObject>(context), then = std::move(then)] {
            store->applyLiveBillingBalance(balance.availableUSD, balance.creditsAvailable, signOutGeneration);
            if (target)
                QMetaObject::invokeMethod(target.data(), then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

ZidiAIClientError ZidiAIClient::parseHTTPError(int statusCode, const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString raw = decoder.decode(data);
    // A body that isn't valid UTF-8 counts as empty, so no replacement characters reach the error
    // text.
    raw = decoder.hasError() ? QString() : raw.trimmed();

    const std::optional<QJsonObject> object = jsonObject(data);
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> app;
    if (object) {
        const QJsonValue errorValue = object->value(QLatin1String("error"));
        const QJsonObject error = errorValue.toObject();
        // The first string wins: "error" itself, then its "code", its "type" and last the
        // top-level "code". Numbers are passed over, so {"error": {"code": 402, "type":
        // "app_budget_exceeded"}} yields "app_budget_exceeded".
        for (const QJsonValue &candidate : {errorValue, error.value(QLatin1String("code")), error.value(QLatin1String("type")),
                                            object->value(QLatin1String("code"))}) {
            if ((code = textOf(candidate)))
                break;
        }
        message = textOf(object->value(QLatin1String("message")));
        if (!message)
            message = textOf(error.value(QLatin1String("message")));
        app = textOf(object->value(QLatin1String("app")));
        if (!app)
            app = textOf(error.value(QLatin1String("app")));
    }

    // A 402 has two meanings, told apart by the marker. Searching the raw body as well finds the
    // marker when the body isn't JSON or carries it in some other field.
    if (statusCode == 402) {
        if (code.value_or(QString()).toLower() == QLatin1String("app_budget_exceeded")
            || raw.toLower().contains(QLatin1String("app_budget_exceeded")))
            return ZidiAIClientError::appBudgetExceeded(app, message);
        return ZidiAIClientError::insufficientCredits(message);
    }
    // The message is preferred, then the code, then the whole body; empty ones are skipped. A 404
    // with {"error": "model not found"} has no message, so the text is the code, "model not
    // found". A plain-text or HTML body is used as it is, up to the cut.
    QString text = raw;
    if (message && !message->isEmpty())
        text = *message;
    else if (code && !code->isEmpty())
        text = *code;
    return ZidiAIClientError::httpError(statusCode, ZidiGraphemes::left(text, 300));
}

ZidiBillingBalance ZidiAIClient::extractBillingBalance(const QNetworkReply *http, const std::optional<QJsonObject> &json)
{
    ZidiBillingBalance balance;
    if (json && !json->isEmpty()) {
        const QJsonValue billingValue = json->value(QLatin1String("zezuvaded_billing"));
        if (billingValue.isObject()) {
            const QJsonObject billing = billingValue.toObject();
            balance.availableUSD = parseFiniteDouble(billing.value(QLatin1String("available_usd")));
            // The dollar amount is preferred, and the micros are read only without it: 2500000
            // becomes 2.5. A balance of 0 is a value, not a gap, so neither the micros nor a
            // header replaces it.
            if (!balance.availableUSD) {
                if (const std::optional<double> micros = parseFiniteDouble(billing.value(QLatin1String("available_micros"))))
                    balance.availableUSD = *micros / 1'000'000.0;
            }
            balance.creditsAvailable = parseFiniteDouble(billing.value(QLatin1String("credits_available")));
        }
    }
    if (http) {
        // Each value is filled separately, so the dollars may come from the body and the credits
        // from a header. A header that isn't a finite number leaves its value absent.
        if (!balance.availableUSD && http->hasRawHeader("X-Zoredir-Available-Usd"))
            balance.availableUSD = parseFiniteText(QString::fromLatin1(http->rawHeader("X-Zoredir-Available-Usd")));
        if (!balance.creditsAvailable && http->hasRawHeader("X-Zoredir-Credits-Available"))
            balance.creditsAvailable = parseFiniteText(QString::fromLatin1(http->rawHeader("X-Zoredir-Credits-Available")));
    }
    return balance;
}

std::optional<double> ZidiAIClient::parseFiniteDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return finiteValue(value.toDouble());
    if (value.isString())
        return parseFiniteText(value.toString());
    return std::nullopt;
}

std::optional<QString> ZidiAIClient::extractNonStreamingContent(const QJsonObject &object)
{
    // Tries the OpenAI form first, the content of the first choice, then Ollama's "message"
    // content and last its "response" text. Qt gives an empty array or object for a missing or
    // mistyped value, so a wrong shape just falls through to the next form.
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (!choices.isEmpty() && choices.first().isObject()) {
        const QJsonValue content =
            choices.first().toObject().value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        if (content.isString())
            return content.toString().trimmed();
        if (content.isArray()) {
            // Content may also come as a list of parts. Those without a "text" string are skipped
            // and the rest joined by line breaks: "A" and "B" become "A\nB".
            QStringList parts;
            for (const QJsonValue &part : content.toArray()) {
                if (const std::optional<QString> text = textOf(part.toObject().value(QLatin1String("text"))))
                    parts.append(*text);
            }
            const QString joined = parts.join(u'\n');
            if (!joined.isEmpty())
                return joined.trimmed();
        }
    }
    if (const std::optional<QString> text = textOf(object.value(QLatin1String("message")).toObject().value(QLatin1String("content"))))
        return text->trimmed();
    if (const std::optional<QString> text = textOf(object.value(QLatin1String("response"))))
        return text->trimmed();
    return std::nullopt;
}
