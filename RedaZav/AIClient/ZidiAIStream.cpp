/*
 * Posts a streaming chat request and turns the reply's bytes into pieces of text, balance values
 * and one final signal. The constructor starts the transfer; each read first looks at the HTTP
 * status, then either collects an error body or adds to m_buffer, which drainLines() cuts into
 * lines for parseLine(). The ways to end (an end marker, the reply's own end, an error, cancel())
 * let go of the reply first and then meet in finish(). m_completing covers the time between the
 * end of the answer and finish(), while the balance is handed on.
 */
#include "ZidiAIStream.h"

#include "RedaZav/AIClient/ZidiAIRequest_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Text that is not valid JSON gives a null document, so it ends as no value just like an array
// does.
std::optional<QJsonObject> objectOf(QByteArrayView text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Takes the first choice only and tries the places where text may sit, in order: delta.content as
// a string, delta.content as an array of parts, message.content, then text.
std::optional<QString> openAIDelta(const QJsonObject &event)
{
    const QJsonArray choices = event.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return std::nullopt;
    const QJsonObject choice = choices.first().toObject();
    const QJsonValue delta = choice.value(QLatin1String("delta"));
    if (delta.isObject()) {
        const QJsonValue content = delta.toObject().value(QLatin1String("content"));
        if (content.isString())
            return content.toString();
        if (content.isArray()) {
            QString joined;
            for (const QJsonValue &part : content.toArray()) {
                const QJsonValue text = part.toObject().value(QLatin1String("text"));
                if (text.isString())
                    joined += text.toString();
            }
            // An array without text ends the search here; message and text are not tried.
            if (joined.isEmpty())
                return std::nullopt;
            return joined;
        }
    }
    // toObject() gives an empty object for another type, so a missing level just ends in an
    // undefined value.
    const QJsonValue message = choice.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (message.isString())
        return message.toString();
    const QJsonValue text = choice.value(QLatin1String("text"));
    if (text.isString())
        return text.toString();
    return std::nullopt;
}

// Chat answers carry the text in message.content, generate answers in response.
std::optional<QString> ollamaDelta(const QJsonObject &line)
{
    const QJsonValue content = line.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (content.isString())
        return content.toString();
    const QJsonValue response = line.value(QLatin1String("response"));
    if (response.isString())
        return response.toString();
    return std::nullopt;
}

} // namespace

ZidiAIStream::Line ZidiAIStream::parseLine(ZidiAIProvider provider, QByteArrayView line)
{
    Line result;
    // Trimming only touches the space around the JSON; spaces that belong to the answer are inside
    // its quotes and survive.
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return result;
    if (provider == ZidiAIProvider::ollamaLocal) {
        const std::optional<QJsonObject> object = objectOf(text.toUtf8());
        if (!object)
            return result;
        if (const std::optional<QString> delta = ollamaDelta(*object); delta && !delta->isEmpty())
            result.piece = delta;
        // The last line can hold text as well, so piece and end may both be set; drainLines()
        // emits the piece before it acts on the end.
        if (object->value(QLatin1String("done")) == QJsonValue(true))
            result.end = Line::End::ollamaDone;
        return result;
    }

    QString payload;
    if (text.startsWith(u':') || text.startsWith(QLatin1String("event:")) || text.startsWith(QLatin1String("id:"))
        || text.startsWith(QLatin1String("retry:")))
        return result;
    // The space after the colon is optional, and a bare JSON object without the prefix is accepted
    // too.
    if (text.startsWith(QLatin1String("data:")))
        payload = text.mid(5).trimmed();
    else if (text.startsWith(u'{'))
        payload = text;
    else
        return result;
    // Must be tested before parsing, since this marker is not a JSON object and would be skipped
    // as a broken line.
    if (payload == QLatin1String("[DONE]")) {
        result.end = Line::End::done;
        return result;
    }
    const std::optional<QJsonObject> object = objectOf(payload.toUtf8());
    if (!object)
        return result;
    if (provider == ZidiAIProvider::zezuvadEdCredits)
        result.balance = ZidiAIClient::extractBillingBalance(nullptr, object);
    if (const std::optional<QString> delta = openAIDelta(*object); delta && !delta->isEmpty())
        result.piece = delta;
    return result;
}

ZidiAIStream::ZidiAIStream(const ZidiAIClient &client, const QString &systemPrompt, const QString &userPrompt,
                           const ZidiAIConfig &config, const std::optional<QString> &apiKey, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_provider(config.provider)
{
    Q_ASSERT(client.m_session);
    // Taken before the request goes out; complete() hands it on with the balance, so it reflects
    // the state at the start of the call.
    m_signOutGeneration = client.signOutGenerationNow(config);
    auto prepared = ZidiAIRequest::build(systemPrompt, userPrompt, config, apiKey, true, client.m_accountManager);
    if (!prepared) {
        // Queued, so the caller can connect first.
        QMetaObject::invokeMethod(
            this, [this, error = prepared.error()] { finish(error); }, Qt::QueuedConnection);
        // m_reply stays null here. If cancel() comes before the queued call runs, the stream ends
        // without an error and the queued finish() does nothing.
        return;
    }
    m_usesSavedToken = prepared->usesSavedToken;
    m_reply = client.m_session->post(prepared->request, prepared->body);
    connect(m_reply, &QNetworkReply::readyRead, this, &ZidiAIStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ZidiAIStream::onReplyFinished);
}

ZidiAIStream::~ZidiAIStream()
{
    releaseReply();
}

void ZidiAIStream::cancel()
{
    if (m_finished)
        return;
    releaseReply();
    finish(std::nullopt);
}

// The order matters: abort() emits finished(), which would run onReplyFinished() and report an
// error if the reply were still connected. deleteLater() is needed because this can run inside one
// of the reply's own signals.
void ZidiAIStream::releaseReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

// Does its work once, on the first read or, for a reply without a body, from onReplyFinished().
bool ZidiAIStream::readHead()
{
    if (m_headRead)
        return true;
    m_headRead = true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true; // onReplyFinished reports the transport error
    const int code = status.toInt();
    if (code < 200 || code > 299)
        m_errorStatus = code;
    else if (m_provider == ZidiAIProvider::zezuvadEdCredits)
        m_balance = ZidiAIClient::extractBillingBalance(m_reply, std::nullopt);
    return true;
}

void ZidiAIStream::onReadyRead()
{
    if (m_finished || !m_reply || !readHead())
        return;
    if (m_errorStatus) {
        // Reads only up to the limit: with 8000 bytes collected, at most 192 more are taken. When
        // it is full, the error is reported without waiting for the rest of the transfer.
        m_buffer += m_reply->read(ZidiAIRequest::maxErrorBodyBytes - m_buffer.size());
        if (m_buffer.size() >= ZidiAIRequest::maxErrorBodyBytes) {
            releaseReply();
            finish(ZidiAIClient::parseHTTPError(*m_errorStatus, ZidiAIRequest::withoutIncompleteTail(m_buffer)));
        }
        return;
    }
    m_buffer += m_reply->readAll();
    drainLines();
}

void ZidiAIStream::drainLines()
{
    // Lines are cut on bytes, before decoding, so a read that ends inside a
    // line or inside a character keeps its tail for the next read.
    qsizetype start = 0;
    // CR and LF each end a line, so CRLF yields an extra empty line that parseLine() ignores. With
    // "data: a", CR, LF, "da" in the buffer, the cuts come at 7 and 8, start becomes 9 and "da" is
    // kept.
    for (qsizetype i = 0; i < m_buffer.size() && !m_finished && !m_completing; ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const Line line = parseLine(m_provider, QByteArrayView(m_buffer).sliced(start, i - start));
        start = i + 1;
        // Only values that are present replace older ones, so an event with one of the two leaves
        // the other as it was.
        if (line.balance.availableUSD)
            m_balance.availableUSD = line.balance.availableUSD;
        if (line.balance.creditsAvailable)
            m_balance.creditsAvailable = line.balance.creditsAvailable;
        if (line.piece)
            Q_EMIT piece(*line.piece);
        if (m_finished)
            return; // a receiver cancelled or deleted us? cancel() already finished
        if (line.end == Line::End::ollamaDone) {
            releaseReply();
            finish(std::nullopt);
            return;
        }
        // Ends at the marker instead of waiting for the server to close the connection.
        if (line.end == Line::End::done) {
            releaseReply();
            complete();
            return;
        }
    }
    m_buffer.remove(0, start);
    // Complete lines are gone by now, so the limit applies to the one unfinished line and not to
    // the whole answer.
    if (m_buffer.size() > ZidiAIRequest::maxStreamLineBytes) {
        releaseReply();
        finish(ZidiAIRequest::responseTooLarge());
    }
}

void ZidiAIStream::onReplyFinished()
{
    if (m_finished || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    readHead();
    if (m_errorStatus) {
        m_buffer += reply->read(ZidiAIRequest::maxErrorBodyBytes - m_buffer.size());
        releaseReply();
        finish(ZidiAIClient::parseHTTPError(*m_errorStatus, ZidiAIRequest::withoutIncompleteTail(m_buffer)));
        return;
    }
    // Drains what has arrived before looking at the transport error, so text received before a
    // broken connection is still emitted ahead of that error.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        m_buffer += reply->readAll();
        drainLines();
        if (m_finished || m_completing)
            return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const ZidiAIClientError error = ZidiAIRequest::transportError(reply);
        releaseReply();
        finish(error);
        return;
    }
    // The last line may end without a line break.
    m_buffer += '\n';
    drainLines();
    if (m_finished || m_completing)
        return;
    releaseReply();
    complete();
}

void ZidiAIStream::complete()
{
    // Stops the loop in drainLines() and the rest of onReplyFinished() while the balance is still
    // being handed on.
    m_completing = true;
    if (m_provider != ZidiAIProvider::zezuvadEdCredits || m_balance.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    // The stream finishes when this callback runs; after a cancel() in the meantime, finish()
    // returns at once.
    m_client.notifyBillingUpdate(m_balance, m_usesSavedToken, m_signOutGeneration, this, [this] { finish(std::nullopt); });
}

void ZidiAIStream::finish(const std::optional<ZidiAIClientError> &error)
{
    if (m_finished)
        return;
    // Set before the signal, so a receiver that calls cancel() from its slot does not cause a
    // second one.
    m_finished = true;
    Q_EMIT finished(error);
}
