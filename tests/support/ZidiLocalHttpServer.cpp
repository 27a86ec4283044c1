/*
 * Answers HTTP requests on a loopback port with scripted responses. A new connection collects
 * bytes until takeRequest() finds one whole request; the server records it, picks a response from
 * the handler or else the queue, and passes it to serve(). That writes a plain body at once, or
 * sends pieces through a closure that reschedules itself by timer or parks itself in m_held.
 * releaseHeld() resumes what is parked there. Everything runs from socket and timer events, so
 * nothing moves unless the thread's event loop runs.
 */
#include "ZidiLocalHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

QByteArray ZidiHttpRequest::header(const QByteArray &name) const
{
    // Returns the first match in the order received; an absent header and an empty one both give
    // an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ZidiHttpResponse ZidiHttpResponse::json(int status, const QByteArray &body)
{
    // The values are positional: after the body come drop, chunks and chunkIntervalMs, so
    // reordering the struct's fields breaks these initializers. Later fields keep their defaults,
    // which means no hold and no chunked encoding.
    return {status, {{"Content-Type", "application/json"}}, body, false, {}, 0};
}

ZidiHttpResponse ZidiHttpResponse::text(int status, const QByteArray &body)
{
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, body, false, {}, 0};
}

ZidiHttpResponse ZidiHttpResponse::dropped()
{
    ZidiHttpResponse response;
    response.drop = true;
    return response;
}

ZidiHttpResponse ZidiHttpResponse::streamed(int status, const QByteArray &contentType, const QList<QByteArray> &chunks,
                                            int intervalMs)
{
    return {status, {{"Content-Type", contentType}}, {}, false, chunks, intervalMs};
}

ZidiHttpResponse ZidiHttpResponse::chunked(int status, const QByteArray &contentType, const QList<QByteArray> &chunks)
{
    ZidiHttpResponse response = streamed(status, contentType, chunks, 0);
    response.chunkedEncoding = true;
    return response;
}

namespace {

// Parses one complete request from the front of `buffer`, removing it.
// False while the request is still incomplete.
bool takeRequest(QByteArray &buffer, ZidiHttpRequest &request)
{
    // The blank line ends the headers. Until it has arrived the buffer stays untouched, and the
    // next readyRead tries again with more bytes.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at '\n' leaves a '\r' on each line, which the trimmed() calls remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    ZidiHttpRequest parsed;
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            parsed.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without a Content-Length header this is 0 and the body is empty. With "Content-Length: 5"
    // and only 3 body bytes read so far, the size check below returns false and the request waits.
    const qsizetype length = parsed.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return false;
    parsed.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    request = std::move(parsed);
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray head(const ZidiHttpResponse &response, bool withLength)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[key, value] : response.headers)
        out += key + ": " + value + "\r\n";
    // Left out for streamed pieces, whose end is marked by the closing connection or by the final
    // chunk.
    if (withLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.chunkedEncoding)
        out += "Transfer-Encoding: chunked\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Call this after the last write. With bytes still queued, each bytesWritten checks again, and the
// one that finds the buffer empty starts the close.
void closeWhenWritten(QTcpSocket *socket)
{
    if (socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
    else
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
}

} // namespace

ZidiLocalHttpServer::ZidiLocalHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ZidiLocalHttpServer::onNewConnection);
}

bool ZidiLocalHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so url() is only useful once this has succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ZidiLocalHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ZidiLocalHttpServer::enqueue(const ZidiHttpResponse &response)
{
    m_queue.append(response);
}

void ZidiLocalHttpServer::setHandler(std::function<ZidiHttpResponse(const ZidiHttpRequest &)> handler)
{
    m_handler = std::move(handler);
}

void ZidiLocalHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_openConnections;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_openConnections;
            // Deferred because the signal comes from the socket itself, which must outlive its own
            // emission.
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
        // Shared with the closure so that partial requests add up across readyRead signals,
        // separately for each connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            ZidiHttpRequest request;
            // One request per connection: every answer closes it.
            if (!takeRequest(*buffer, request))
                return;
            // Later bytes on this connection are not parsed, so it cannot be answered twice.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            m_requests.append(request);
            ZidiHttpResponse response;
            if (m_handler)
                response = m_handler(request);
            else if (!m_queue.isEmpty())
                response = m_queue.takeFirst();
            else
                response = ZidiHttpResponse::text(500, "no scripted response");
            // Emitted after the request is recorded but before serve() writes anything, so a slot
            // already finds it in requests().
            Q_EMIT requestReceived(request);
            serve(socket, response);
        });
    }
}

int ZidiLocalHttpServer::releaseHeld()
{
    // The list is emptied first because a resumed stream may park itself again while the loop
    // runs. That new hold waits for the next call, so one call advances a stream by one hold.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const std::function<void()> &resume : held)
        resume();
    return int(held.size());
}

void ZidiLocalHttpServer::serve(QTcpSocket *socket, const ZidiHttpResponse &response)
{
    if (response.holdAfter == 0 && response.chunks.isEmpty()) {
        ZidiHttpResponse later = response;
        // Without this the resumed serve() would take this branch again and never answer. The
        // guard covers a client that left in the meantime.
        later.holdAfter = -1;
        QPointer<QTcpSocket> guard(socket);
        m_held.append([this, guard, later] {
            if (guard)
                serve(guard, later);
        });
        return;
    }
    if (response.drop) {
        socket->abort();
        return;
    }
    if (response.chunks.isEmpty()) {
        socket->write(head(response, true) + response.body);
        closeWhenWritten(socket);
        return;
    }
    socket->write(head(response, false));
    // Progress lives behind shared pointers because the closure's own captures are const when it
    // runs.
    auto remaining = std::make_shared<QList<QByteArray>>(response.chunks);
    auto written = std::make_shared<int>(0);
    // The closure refers to itself only weakly, since a strong reference would be a cycle that
    // never frees. The pending timer or the entry in m_held keeps it alive between pieces.
    auto writeNext = std::make_shared<std::function<void()>>();
    const bool chunked = response.chunkedEncoding;
    const int holdAfter = response.holdAfter;
    const bool holdEach = response.holdEachPiece;
    // Waits for releaseHeld(), which writes the next piece.
    const auto hold = [this, socket](const std::shared_ptr<std::function<void()>> &next) {
        QPointer<QTcpSocket> guard(socket);
        m_held.append([guard, next] {
            if (guard && next)
                (*next)();
        });
    };
    // The socket is the timer's context: a client that goes away ends the stream.
    *writeNext = [socket, remaining, written, chunked, holdAfter, holdEach, hold, weakNext = std::weak_ptr(writeNext),
                  interval = response.chunkIntervalMs] {
        const QByteArray piece = remaining->takeFirst();
        ++*written;
        // A chunk's size is written in hexadecimal: a piece of 26 bytes is preceded by "1a".
        if (chunked)
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            socket->write(piece);
        socket->flush();
        // Checked before any hold: with three pieces, holdAfter 2 pauses before the third, while
        // holdAfter 3 never pauses.
        if (remaining->isEmpty()) {
            if (chunked)
                socket->write("0\r\n\r\n");
            closeWhenWritten(socket);
            return;
        }
        const auto next = weakNext.lock();
        if (!next)
            return;
        // Held before control returns to the event loop, so a client that
        // has seen this piece always finds the hold in place.
        if (holdEach || *written == holdAfter)
            hold(next);
        else
            QTimer::singleShot(interval, socket, [next] { (*next)(); });
    };
    // The head has already been written here, so the client sees the status and headers while the
    // first piece waits.
    if (holdAfter == 0)
        hold(writeNext);
    else
        QTimer::singleShot(response.chunkIntervalMs, socket, [writeNext] { (*writeNext)(); });
}
