// Streamed chat answers from the loopback server in real chunked bodies:
// lines cut anywhere between reads, the event and JSON-lines rules, how a
// stream ends, and the balance handed on once at its end.
#include "RedaZav/AIClient/ZidiAIStream.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Test data columns need their types known to the meta-type system. Declaring the balance type
// also covers the QList of it used as a column further down.
Q_DECLARE_METATYPE(ZidiAIProvider)
Q_DECLARE_METATYPE(ZidiBillingBalance)

namespace {

using OptionalError = std::optional<ZidiAIClientError>;

// Compact output keeps the JSON on one line, as a line break inside it would end the data line
// early; the blank line closes the event. Letters outside ASCII stay as raw UTF-8 bytes, which is
// what lets a cut fall inside a character.
QByteArray sseEvent(const QString &delta)
{
    const QJsonObject object{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", delta}}}}}}};
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

// Splits `body` into pieces of `size` bytes, so lines and characters are cut
// between reads.
QList<QByteArray> sliced(const QByteArray &body, qsizetype size)
{
    // The last piece may be shorter: 10 bytes in pieces of 3 give 3, 3, 3 and 1. An empty body
    // gives no pieces, and `size` must be above zero or the loop would not advance.
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += size)
        pieces.append(body.mid(at, size));
    return pieces;
}

// What one stream signalled. A clean end leaves `error` empty, just like no end at all, so
// finishedCount is what tells the two apart.
struct Outcome
{
    QStringList pieces;
    OptionalError error;
    int finishedCount = 0;
};

} // namespace

class tst_ZidiAIStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void linesBecomePieces_data();
    void linesBecomePieces();
    void requestAsksForAStream();
    void errorStatusEndsWithItsMessage_data();
    void errorStatusEndsWithItsMessage();
    void cancelMidStreamClosesTheConnection();
    void refusedRequestFinishesAfterConnecting();
    void overlongLineIsRefused();
    void balanceIsHandedOnOnceAtTheEnd_data();
    void balanceIsHandedOnOnceAtTheEnd();

private:
    Outcome run(ZidiAIProvider provider, const ZidiHttpResponse &response, const ZidiAIClient::BillingUpdate &billing = {});

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiLocalHttpServer> m_server;
    std::unique_ptr<ZidiCreditsAccountManager> m_manager;
    // Not renewed by init(), so the test functions share this one manager.
    QNetworkAccessManager m_network;
};

// Qt Test calls this before each test function and each data row, so a row starts with a new
// server and an empty request list. The server must be listening before the account manager is
// made, because its address goes into the constructor.
void tst_ZidiAIStream::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_server = std::make_unique<ZidiLocalHttpServer>();
    QVERIFY(m_server->listen());
    m_manager = std::make_unique<ZidiCreditsAccountManager>(m_environment->root() + QStringLiteral("/account"),
                                                            std::nullopt, m_server->url().toString());
}

// Reverse order of init(): the account manager was given the server's address and a folder under
// the environment's root, so it goes before both.
void tst_ZidiAIStream::cleanup()
{
    m_manager.reset();
    m_server.reset();
    m_environment.reset();
}

// Plays one queued response through a new stream and collects its signals until it ends. The
// response is queued before the request is made, so the server has its answer ready. An empty
// `billing` is replaced by a callback that does nothing.
Outcome tst_ZidiAIStream::run(ZidiAIProvider provider, const ZidiHttpResponse &response,
                              const ZidiAIClient::BillingUpdate &billing)
{
    m_server->enqueue(response);
    const ZidiAIClient client(&m_network, m_manager.get(), billing ? billing : [](auto, auto) {});
    const ZidiAIConfig config(provider, m_server->url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
    std::unique_ptr<ZidiAIStream> stream(client.completeStreaming(QStringLiteral("s"), QStringLiteral("u"), config,
                                                                  QStringLiteral("key")));
    Outcome outcome;
    // Connecting after completeStreaming() has returned loses nothing as long as the stream
    // signals from the event loop and not inside that call;
    // refusedRequestFinishesAfterConnecting() holds it to this.
    connect(stream.get(), &ZidiAIStream::piece, this, [&](const QString &text) { outcome.pieces.append(text); });
    connect(stream.get(), &ZidiAIStream::finished, this, [&](const OptionalError &error) {
        ++outcome.finishedCount;
        outcome.error = error;
    });
    // On a timeout QTRY_VERIFY runs a plain `return`, which does not compile in a function
    // returning an Outcome. The lambda takes that return, so after a timeout the test is marked
    // failed but run() still goes on.
    [&] { QTRY_VERIFY(stream->isFinished()); }();
    // Nothing more comes after the end.
    QCoreApplication::processEvents();
    return outcome;
}

void tst_ZidiAIStream::linesBecomePieces_data()
{
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    const auto sse = ZidiAIProvider::openAI;
    // "Ç" takes two bytes in UTF-8 and "☕" three, so bytes must be held back until a line is whole
    // before they are decoded. The space after "Çay" belongs to the piece and must survive.
    QTest::newRow("events split across reads, inside a character")
        << sse << QByteArray(sseEvent(QStringLiteral("Çay ")) + sseEvent(QStringLiteral("☕ sıcak")) + "data: [DONE]\n\n")
        << QStringList{QStringLiteral("Çay "), QStringLiteral("☕ sıcak")};
    // The comment line holds a complete delta, so a reader that looked for JSON anywhere in a line
    // would wrongly give "c".
    QTest::newRow("comment, event, id and retry lines say nothing")
        << sse
        << QByteArray(": keep-alive {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\nevent: {\"x\":1}\nid: 7\nretry: 100\n"
                      + sseEvent(QStringLiteral("a")))
        << QStringList{QStringLiteral("a")};
    // The first line has no "data:" prefix, and the second has no space after it and ends in a
    // lone CR.
    QTest::newRow("bare JSON, CR and CRLF line ends")
        << sse << QByteArray("{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\ndata:{\"choices\":[{\"text\":\"y\"}]}\r")
        << QStringList{QStringLiteral("x"), QStringLiteral("y")};
    // An empty delta gives no piece at all, not an empty one, while the spaces around "b" are
    // kept.
    QTest::newRow("empty delta and non-JSON are skipped")
        << sse << QByteArray(sseEvent(QString()) + "data: not json\n" + sseEvent(QStringLiteral(" b ")))
        << QStringList{QStringLiteral(" b ")};
    // Parts without "text" are passed over, so "p" and "q" join into one piece. In the third line
    // the empty content list still counts as the answer, so "text" beside it is not used as a
    // fallback.
    QTest::newRow("delta parts joined, message and text forms")
        << sse
        << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":[{\"text\":\"p\"},{\"x\":1},{\"text\":\"q\"}]}}]}\n"
                      "data: {\"choices\":[{\"message\":{\"content\":\"m\"}}]}\n"
                      "data: {\"choices\":[{\"delta\":{\"content\":[]},\"text\":\"not tried\"}]}\n")
        << QStringList{QStringLiteral("pq"), QStringLiteral("m")};
    QTest::newRow("nothing is read after [DONE]")
        << sse << QByteArray(sseEvent(QStringLiteral("a")) + "data: [DONE]\n" + sseEvent(QStringLiteral("late")))
        << QStringList{QStringLiteral("a")};
    // What is left in the buffer when the body ends is read as a last line.
    QTest::newRow("last line without a line break")
        << sse << QByteArray(sseEvent(QStringLiteral("a")) + "data: {\"choices\":[{\"delta\":{\"content\":\"end\"}}]}")
        << QStringList{QStringLiteral("a"), QStringLiteral("end")};
    // Both "message" and "response" forms are read and the blank line is skipped. The line with
    // "done" gives its "!" before the stream ends, so only "late" is lost.
    QTest::newRow("Ollama lines, done ends with its content")
        << ZidiAIProvider::ollamaLocal
        << QByteArray("{\"message\":{\"content\":\"Mer\"}}\n\n{\"response\":\"ha\"}\n"
                      "{\"message\":{\"content\":\"!\"},\"done\":true}\n{\"message\":{\"content\":\"late\"}}\n")
        << QStringList{QStringLiteral("Mer"), QStringLiteral("ha"), QStringLiteral("!")};
    // If the string "true" ended the stream, "b" would be missing.
    QTest::newRow("Ollama done must be the boolean")
        << ZidiAIProvider::ollamaLocal
        << QByteArray("{\"response\":\"a\",\"done\":\"true\"}\n{\"response\":\"b\",\"done\":1}\n")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

void tst_ZidiAIStream::linesBecomePieces()
{
    QFETCH(ZidiAIProvider, provider);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);

    // Three-byte pieces cut every line and most characters of the body.
    for (qsizetype size : {qsizetype(3), body.size()}) {
        // The second pass sends the whole body as one chunk, and the pieces must not depend on the
        // cutting. Both passes use the same server, so a row makes two requests.
        const Outcome outcome = run(provider, ZidiHttpResponse::chunked(200, "text/event-stream", sliced(body, size)));
        QCOMPARE(outcome.pieces, expected);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, OptionalError());
    }
}

void tst_ZidiAIStream::requestAsksForAStream()
{
    // The outcomes are dropped because only the recorded requests matter here; each body is just
    // enough to end its stream.
    run(ZidiAIProvider::openAI, ZidiHttpResponse::chunked(200, "text/event-stream", {"data: [DONE]\n"}));
    run(ZidiAIProvider::ollamaLocal, ZidiHttpResponse::chunked(200, "application/x-ndjson", {"{\"done\":true}\n"}));
    QCOMPARE(m_server->requests().size(), 2);
    const ZidiHttpRequest &sse = m_server->requests().at(0);
    QCOMPARE(sse.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(QJsonDocument::fromJson(sse.body).object().value("stream"), QJsonValue(true));
    const ZidiHttpRequest &ollama = m_server->requests().at(1);
    QVERIFY(!ollama.header("Accept").contains("event-stream"));
    QCOMPARE(QJsonDocument::fromJson(ollama.body).object().value("stream"), QJsonValue(true));
}

void tst_ZidiAIStream::errorStatusEndsWithItsMessage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZidiAIClientError>("expected");

    QTest::newRow("401 with JSON") << 401 << QByteArray(R"({"error":{"message":"bad key"}})")
                                   << ZidiAIClientError::httpError(401, QStringLiteral("bad key"));
    // 8,191 ASCII bytes and then a two-byte character: the first 8,192
    // bytes end inside it, and the rest never counts.
    QTest::newRow("prefix cut inside a character")
        << 500 << QByteArray(8191, 'a') + "\xc3\xa7" + QByteArray(20000, 'z')
        << ZidiAIClientError::httpError(500, QString(300, u'a'));
    // This plain-text body must give the budget error, with both of its amounts empty, and not a
    // general HTTP error with status 402.
    QTest::newRow("402 on a stream") << 402 << QByteArray("app_budget_exceeded")
                                     << ZidiAIClientError::appBudgetExceeded(std::nullopt, std::nullopt);
}

void tst_ZidiAIStream::errorStatusEndsWithItsMessage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZidiAIClientError, expected);

    // The long body has 8,191 + 2 + 20,000 = 28,193 bytes and goes out in six pieces, so the
    // 8,192-byte limit falls inside the second. The short bodies fit in one.
    const Outcome outcome = run(ZidiAIProvider::openAI, ZidiHttpResponse::chunked(status, "text/plain", sliced(body, 5000)));
    QVERIFY(outcome.pieces.isEmpty());
    QCOMPARE(outcome.error, OptionalError(expected));
    QCOMPARE(outcome.finishedCount, 1);
}

void tst_ZidiAIStream::cancelMidStreamClosesTheConnection()
{
    ZidiHttpResponse response =
        ZidiHttpResponse::chunked(200, "text/event-stream", {sseEvent(QStringLiteral("first")), sseEvent(QStringLiteral("never"))});
    // The server sends the first event and keeps the second until releaseHeld(), so the stream is
    // surely unfinished when it is cancelled.
    response.holdAfter = 1;
    m_server->enqueue(response);
    const ZidiAIClient client(&m_network, m_manager.get());
    std::unique_ptr<ZidiAIStream> stream(client.completeStreaming(
        {}, {}, ZidiAIConfig(ZidiAIProvider::openAI, m_server->url(QStringLiteral("/v1")).toString()), QStringLiteral("k")));
    QSignalSpy pieces(stream.get(), &ZidiAIStream::piece);
    QSignalSpy finished(stream.get(), &ZidiAIStream::finished);
    QTRY_COMPARE(pieces.size(), 1);
    QCOMPARE(m_server->openConnections(), 1);
    stream->cancel();
    // Checked without waiting, so cancel() has to emit finished() before it returns, and with no
    // error: stopping on request is not a failure. Closing the connection needs the event loop,
    // hence the wait below.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<OptionalError>(), OptionalError());
    QTRY_COMPARE(m_server->openConnections(), 0);
    // Letting the held event go after the connection has closed must not bring a second
    // finished().
    m_server->releaseHeld();
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
}

void tst_ZidiAIStream::refusedRequestFinishesAfterConnecting()
{
    const ZidiAIClient client(&m_network, m_manager.get());
    // A key of blanks counts as missing. The refusal is known at once but must be signalled later:
    // the spy is attached after this call, and an earlier signal would be missed and the wait
    // would time out.
    std::unique_ptr<ZidiAIStream> stream(client.completeStreaming(
        {}, {}, ZidiAIConfig(ZidiAIProvider::openAI, m_server->url(QStringLiteral("/v1")).toString()), QStringLiteral(" ")));
    QSignalSpy finished(stream.get(), &ZidiAIStream::finished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<OptionalError>(), OptionalError(ZidiAIClientError::missingAPIKey()));
    QVERIFY(m_server->requests().isEmpty());
}

void tst_ZidiAIStream::overlongLineIsRefused()
{
    // 1,048,586 bytes without a line break, sent as 16 pieces of 65,536 and one of 10. A stream
    // must give up on such a line instead of buffering it without end.
    const QByteArray endless(1024 * 1024 + 10, 'x');
    const Outcome outcome = run(ZidiAIProvider::openAI, ZidiHttpResponse::chunked(200, "text/event-stream", sliced(endless, 65536)));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind, ZidiAIClientError::Kind::transport);
}

void tst_ZidiAIStream::balanceIsHandedOnOnceAtTheEnd_data()
{
    QTest::addColumn<ZidiHttpHeaders>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<ZidiBillingBalance>>("expected");

    // The first event carries text and a balance, the second only a balance, so a reader has to
    // look for billing even in events that give no piece.
    const QByteArray billed = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"zezuvaded_billing\":{\"available_usd\":4.5}}\n"
                              "data: {\"zezuvaded_billing\":{\"available_usd\":4.25}}\n";
    // The dollars go from 5 in the headers to 4.5 and then 4.25. The events name no credits, so
    // the 5000 from the headers stays.
    QTest::newRow("headers first, the last event's dollars win")
        << ZidiHttpHeaders{{"X-Zoredir-Available-Usd", "5"}, {"X-Zoredir-Credits-Available", "5000"}}
        << QByteArray(billed + "data: [DONE]\n") << QList<ZidiBillingBalance>{{4.25, 5000}};
    QTest::newRow("end of body without [DONE]")
        << ZidiHttpHeaders{} << billed << QList<ZidiBillingBalance>{{4.25, std::nullopt}};
    // An empty list means that the callback is not called, which differs from a call with two
    // empty values.
    QTest::newRow("no balance anywhere") << ZidiHttpHeaders{} << QByteArray(sseEvent(QStringLiteral("a")))
                                         << QList<ZidiBillingBalance>{};
}

void tst_ZidiAIStream::balanceIsHandedOnOnceAtTheEnd()
{
    QFETCH(ZidiHttpHeaders, headers);
    QFETCH(QByteArray, body);
    QFETCH(QList<ZidiBillingBalance>, expected);

    ZidiHttpResponse response = ZidiHttpResponse::chunked(200, "text/event-stream", sliced(body, 7));
    response.headers += headers;
    // Each call adds an entry, so handing on 4.5 and then 4.25 would give two entries and fail the
    // comparison.
    QList<ZidiBillingBalance> received;
    const Outcome outcome = run(ZidiAIProvider::zezuvadEdCredits, response,
                                [&](std::optional<double> usd, std::optional<double> credits) {
                                    received.append({usd, credits});
                                });
    QCOMPARE(outcome.error, OptionalError());
    QCOMPARE(received, expected);
}

// Runs under a QCoreApplication, which needs no display but gives the event loop that the network
// and the QTRY macros rely on.
QTEST_GUILESS_MAIN(tst_ZidiAIStream)
#include "tst_ZidiAIStream.moc"
