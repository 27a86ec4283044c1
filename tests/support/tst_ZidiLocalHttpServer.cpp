// The loopback server other network tests rely on: it must hand back exactly
// what a client sent, and stream, fail and answer as scripted.
#include "ZidiLocalHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

class tst_ZidiLocalHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsRequestAndAnswersInOrder();
    void streamsPiecesApart_data();
    void streamsPiecesApart();
    void dropsTheConnection();
    void chunkedPiecesHoldAndSeeTheClientGo();

private:
    QNetworkAccessManager m_network;
};

void tst_ZidiLocalHttpServer::recordsRequestAndAnswersInOrder()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ZidiHttpResponse::json(201, R"({"n":1})"));
    server.enqueue(ZidiHttpResponse::text(404, "missing"));

    QNetworkRequest request(server.url(QStringLiteral("/api/x?q=1")));
    request.setRawHeader("X-Probe", "yes");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    const QByteArray body("\x00\x01 binary \r\n\r\n tail", 20);
    std::unique_ptr<QNetworkReply> first(m_network.post(request, body));
    QTRY_VERIFY(first->isFinished());
    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(first->readAll(), QByteArray(R"({"n":1})"));

    std::unique_ptr<QNetworkReply> second(m_network.get(QNetworkRequest(server.url(QStringLiteral("/b")))));
    QTRY_VERIFY(second->isFinished());
    QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    QCOMPARE(server.requests().size(), 2);
    const ZidiHttpRequest &recorded = server.requests().constFirst();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.target, QByteArray("/api/x?q=1"));
    QCOMPARE(recorded.path(), QByteArray("/api/x"));
    QCOMPARE(recorded.header("x-probe"), QByteArray("yes"));
    QCOMPARE(recorded.body, body);
}

void tst_ZidiLocalHttpServer::streamsPiecesApart_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("held");
    QTest::newRow("closed at the end, each piece held") << false << true;
    QTest::newRow("chunked, each piece held") << true << true;
    // An interval promises no separate arrivals (a busy client reads two at
    // once): only what comes and in which order.
    QTest::newRow("closed at the end, 30 ms apart") << false << false;
}

void tst_ZidiLocalHttpServer::streamsPiecesApart()
{
    QFETCH(bool, chunked);
    QFETCH(bool, held);
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    const QList<QByteArray> pieces{"data: one\n\n", "data: two\n\n", "data: [DONE]\n\n"};
    ZidiHttpResponse response = chunked ? ZidiHttpResponse::chunked(200, "text/event-stream", pieces)
                                        : ZidiHttpResponse::streamed(200, "text/event-stream", pieces, 30);
    response.holdEachPiece = held;
    server.enqueue(response);

    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(server.url(QStringLiteral("/stream")))));
    QByteArray received;
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    if (held) {
        // Each piece reaches the client while the rest wait, so a client can
        // act on one before the next is sent.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            QTRY_COMPARE(received, pieces.mid(0, i + 1).join());
            QVERIFY(!reply->isFinished());
            QCOMPARE(server.releaseHeld(), 1);
        }
    }
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, pieces.join());
    QCOMPARE(server.releaseHeld(), 0);
}

void tst_ZidiLocalHttpServer::dropsTheConnection()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // Qt's client retries a request once on a closed connection: drop every one.
    server.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::dropped(); });
    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(server.url(QStringLiteral("/")))));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QVERIFY(!server.requests().isEmpty());
}

void tst_ZidiLocalHttpServer::chunkedPiecesHoldAndSeeTheClientGo()
{
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // A piece that ends inside a two-byte character and one that is empty
    // apart from the line break.
    const QList<QByteArray> pieces{"data: \xc3", "\xa7" "ay\n", "\n", "tail"};
    ZidiHttpResponse response = ZidiHttpResponse::chunked(200, "text/event-stream", pieces);
    response.holdAfter = 2;
    server.enqueue(response);

    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(server.url(QStringLiteral("/s")))));
    QByteArray received;
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_COMPARE(received, pieces[0] + pieces[1]);
    QVERIFY(!reply->isFinished());
    QCOMPARE(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    server.releaseHeld();
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, pieces.join());

    // A client that leaves while the answer is held is seen going.
    response.holdAfter = 1;
    server.enqueue(response);
    std::unique_ptr<QNetworkReply> leaving(m_network.get(QNetworkRequest(server.url(QStringLiteral("/s")))));
    QTRY_VERIFY(leaving->bytesAvailable() > 0);
    QCOMPARE(server.openConnections(), 1);
    leaving->abort();
    QTRY_COMPARE(server.openConnections(), 0);
}

QTEST_GUILESS_MAIN(tst_ZidiLocalHttpServer)
#include "tst_ZidiLocalHttpServer.moc"
