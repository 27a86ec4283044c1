#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

using ZidiHttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the server read it.
struct ZidiHttpRequest
{
    QByteArray method;
    QByteArray target; // path and query, as sent
    ZidiHttpHeaders headers;
    QByteArray body;

    // First header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

// What the server does with a request.
struct ZidiHttpResponse
{
    int status = 200;
    ZidiHttpHeaders headers;
    QByteArray body;
    // Close the connection without answering.
    bool drop = false;
    // When set, the body is ignored and these pieces are written one by one,
    // `chunkIntervalMs` apart, and the connection closes after the last.
    QList<QByteArray> chunks;
    int chunkIntervalMs = 0;
    // Send the pieces with "Transfer-Encoding: chunked", one chunk each,
    // instead of ending the body by closing the connection.
    bool chunkedEncoding = false;
    // Stop after this many pieces until releaseHeld(); -1: never. With 0 and
    // no pieces the whole answer waits.
    int holdAfter = -1;
    // Hold before every piece after the first until releaseHeld(): a test
    // that has seen one piece arrive lets the next go, so pieces reach the
    // client one at a time however busy the machine (an interval does not
    // promise that).
    bool holdEachPiece = false;

    static ZidiHttpResponse json(int status, const QByteArray &body);
    static ZidiHttpResponse text(int status, const QByteArray &body);
    static ZidiHttpResponse dropped();
    static ZidiHttpResponse streamed(int status, const QByteArray &contentType, const QList<QByteArray> &chunks,
                                     int intervalMs);
    // The pieces as HTTP chunks, written one by one as fast as the client reads.
    static ZidiHttpResponse chunked(int status, const QByteArray &contentType, const QList<QByteArray> &chunks);
};

// An HTTP/1.1 server on 127.0.0.1 at a free port for tests: records every
// request and answers with scripted responses, in order, or from a handler.
// Lives on the thread that created it; drive it with QTRY_* / QSignalSpy.
// Request bodies must carry Content-Length (what Qt's clients send).
class ZidiLocalHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit ZidiLocalHttpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1, port chosen by the system.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" + path.
    QUrl url(const QString &path = {}) const;

    // Answers the next request that no handler takes; without one queued the
    // answer is 500 "no scripted response".
    void enqueue(const ZidiHttpResponse &response);
    // Answers every request while set (the queue is then unused).
    void setHandler(std::function<ZidiHttpResponse(const ZidiHttpRequest &)> handler);

    const QList<ZidiHttpRequest> &requests() const { return m_requests; }
    // Connections open now, from either side's point of view not yet closed.
    int openConnections() const { return m_openConnections; }
    // Goes on with every answer that waits at its `holdAfter`; returns how
    // many there were.
    int releaseHeld();

Q_SIGNALS:
    void requestReceived(const ZidiHttpRequest &request);
    void connectionClosed();

private:
    void onNewConnection();
    void serve(QTcpSocket *socket, const ZidiHttpResponse &response);

    QTcpServer m_server;
    QList<ZidiHttpResponse> m_queue;
    std::function<ZidiHttpResponse(const ZidiHttpRequest &)> m_handler;
    QList<ZidiHttpRequest> m_requests;
    int m_openConnections = 0;
    QList<std::function<void()>> m_held;
};
