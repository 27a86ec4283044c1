// The browser sign-in's loopback listener, with a test socket playing the
// browser, and the PKCE pieces.
#include "RedaZav/CreditsAccount/ZidiLoopbackHTTP.h"
#include "RedaZav/CreditsAccount/ZidiPKCECrypto.h"

#include "RedaZav/Localization/ZidiLanguage.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The value passed to awaitCallback as the expected state. The data rows and goodCallback spell it
// out as S-123, so they must change together with it.
const QString state = QStringLiteral("S-123");
// The follow-up request that ends a wait successfully. Its code, final, appears in no data row, so
// a result with that code shows that the first request was passed over.
const QByteArray goodCallback = "GET /?code=final&state=S-123 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Builds the expected page with the same htmlResponse the listener's answers are compared to.
// These comparisons therefore check which title, message and accent were chosen;
// pageEscapesMarkupOnce looks at the markup itself.
QByteArray englishPage(const char *title, const QString &message, const char *accent)
{
    return ZidiLoopbackHTTP::htmlResponse(400, QStringLiteral("Bad Request"), QString::fromUtf8(title), message,
                                          QLatin1String(accent));
}

QByteArray missingCodePage()
{
    return englishPage("Missing authorization code", QStringLiteral("You can close this tab and try connecting again."),
                       "#ffb84d");
}

} // namespace

// Runs each test against its own listening socket and cancel signal, made in init() and released
// in cleanup(). A test hands waitFor() a function that plays the browser; waitFor() starts
// awaitCallback, runs that function, then spins the event loop until a result arrives. On success
// the result carries an open client descriptor, which the test has to close itself.
class tst_ZidiLoopbackHTTP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void callbacks_data();
    void callbacks();
    void turkishPageIsExact();
    void silentClientDoesNotEndTheWait();
    void clientGoneBeforeTheAnswer();
    void cancelBeforeAndDuringTheWait();
    void timeoutZeroEndsAtOnce();
    void pageEscapesMarkupOnce();
    void pkce();

private:
    // Starts a wait on m_listener, runs act while it is pending and returns the outcome. The
    // timeout goes to awaitCallback; the helper's own limit is a separate 30 seconds.
    ZidiLoopbackHTTP::Result waitFor(const std::function<void()> &act, double timeoutSeconds = 20);
    std::unique_ptr<QTcpSocket> connectClient();

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    ZidiLoopbackListener m_listener;
    std::shared_ptr<ZidiLoopbackCancelSignal> m_signal;
};

void tst_ZidiLoopbackHTTP::initTestCase()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // The expected pages and failure texts in the data rows are English, so the language must be
    // fixed before any of them is compared.
    ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::en));
}

void tst_ZidiLoopbackHTTP::cleanupTestCase()
{
    m_environment.reset();
}

void tst_ZidiLoopbackHTTP::init()
{
    // A new port for each test keeps connections left in one test's queue from being accepted by
    // the next.
    auto listener = ZidiLoopbackHTTP::bindEphemeralLoopback();
    QVERIFY(listener);
    m_listener = *listener;
    QVERIFY(m_listener.port > 0);
    // A cancelled signal cannot serve a second wait here, so each test starts with a new one.
    m_signal = std::make_shared<ZidiLoopbackCancelSignal>();
}

void tst_ZidiLoopbackHTTP::cleanup()
{
    ::close(m_listener.fd);
    m_signal->closeDescriptors();
    m_signal->closeDescriptors(); // twice is harmless
    // Runs even when a test has returned early from a failed check, so turkishPageIsExact() cannot
    // leave its language behind for later tests.
    ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::en));
}

std::unique_ptr<QTcpSocket> tst_ZidiLoopbackHTTP::connectClient()
{
    auto socket = std::make_unique<QTcpSocket>();
    // The connection is only started here. Callers may write at once, since QTcpSocket buffers the
    // bytes until it is connected, but they need a running event loop or a waitFor... call for
    // them to leave.
    socket->connectToHost(QHostAddress::LocalHost, m_listener.port);
    return socket;
}

ZidiLoopbackHTTP::Result tst_ZidiLoopbackHTTP::waitFor(const std::function<void()> &act, double timeoutSeconds)
{
    std::optional<ZidiLoopbackHTTP::Result> result;
    // The wait must already be pending when act() runs, because act() itself spins the event loop
    // and may expect answers from the server. The result is therefore stored through the callback
    // instead of being returned.
    ZidiLoopbackHTTP::awaitCallback(m_listener.fd, state, timeoutSeconds, m_signal, this,
                                    [&](ZidiLoopbackHTTP::Result r) { result.emplace(std::move(r)); });
    act();
    // On failure QTRY_VERIFY leaves the enclosing function with a plain return, which a function
    // returning a Result does not allow. The lambda takes that return, and the line after it still
    // runs.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
    return result ? *result : ZidiLoopbackHTTP::Result(zidiUnexpected(ZidiCreditsError::notSignedIn()));
}

void tst_ZidiLoopbackHTTP::callbacks_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");      // what the browser gets back before the server closes
    QTest::addColumn<QString>("code");          // a hit on this request; empty: none
    // Null and empty differ in this column: QString() means no failure is expected, while
    // QString("") expects a failure with an empty text. callbacks() tests isNull() for that
    // reason.
    QTest::addColumn<QString>("failure");       // the wait ends with this sign-in failure
    // Neither: the wait goes on and a proper callback afterwards succeeds.

    const QByteArray noContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    // The reply is empty because a hit is not answered by the wait; the open connection goes to
    // the caller.
    QTest::newRow("good callback") << QByteArray("GET /?code=abc&state=S-123 HTTP/1.1\r\n\r\n") << QByteArray()
                                   << QStringLiteral("abc") << QString();
    // %20abc%20 decodes to abc with a space on either side, and the trimming leaves abc. Trimming
    // before decoding would keep the spaces.
    QTest::newRow("code decoded then trimmed")
        << QByteArray("GET /cb?state=S-123&code=%20abc%20 HTTP/1.1\r\n\r\n") << QByteArray() << QStringLiteral("abc") << QString();
    QTest::newRow("two codes, the last wins") << QByteArray("GET /?code=one&code=two&state=S-123 HTTP/1.1\r\n\r\n")
                                              << QByteArray() << QStringLiteral("two") << QString();
    // The invalid bytes sit in a header, so they must not spoil the reading of the request line
    // above them.
    QTest::newRow("a header that is not UTF-8")
        << QByteArray("GET /?code=c&state=S-123 HTTP/1.1\r\nCookie: \xff\xfe\x80\r\n\r\n") << QByteArray()
        << QStringLiteral("c") << QString();
    const QString mismatch = QStringLiteral("OAuth state mismatch during loopback sign-in.");
    const QByteArray mismatchPage = englishPage("Connection verification failed",
                                                QStringLiteral("Security state mismatch. Please close this tab and try again."),
                                                "#ff647c");
    QTest::newRow("wrong state") << QByteArray("GET /?code=c&state=other HTTP/1.1\r\n\r\n") << mismatchPage << QString()
                                 << mismatch;
    QTest::newRow("missing state is a mismatch") << QByteArray("GET /?code=c HTTP/1.1\r\n\r\n") << mismatchPage
                                                 << QString() << mismatch;
    // %20 decodes to a single space, which must count as a wrong state just as a missing one does.
    QTest::newRow("blank state is a mismatch") << QByteArray("GET /?code=c&state=%20 HTTP/1.1\r\n\r\n") << mismatchPage
                                               << QString() << mismatch;
    QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << noContent << QString() << QString();
    QTest::newRow("robots with a query") << QByteArray("GET /robots.txt?x=1 HTTP/1.1\r\n\r\n") << noContent << QString()
                                         << QString();
    // The favicon exception covers the exact path. With a trailing slash the request is handled as
    // a callback and, lacking a code, gets the page for that.
    QTest::newRow("favicon with a slash is a callback")
        << QByteArray("GET /favicon.ico/ HTTP/1.1\r\n\r\n") << missingCodePage() << QString() << QString();
    // The state is right but there is no code. The browser is told so, yet the wait goes on,
    // unlike after a wrong state.
    QTest::newRow("missing code") << QByteArray("GET /?state=S-123 HTTP/1.1\r\n\r\n") << missingCodePage() << QString()
                                  << QString();
    // No state is sent, and the result is still the declined sign-in and not a mismatch, so an
    // error parameter takes precedence over the state check. The failure keeps the raw text;
    // escaping belongs to the page.
    QTest::newRow("error with description")
        << QByteArray("GET /?error=access_denied&error_description=User%20said%20%3Cno%3E HTTP/1.1\r\n\r\n")
        << englishPage("Connection declined", QStringLiteral("User said <no>"), "#ff647c") << QString()
        << QStringLiteral("User said <no>");
    QTest::newRow("error without description")
        << QByteArray("GET /?error=access_denied HTTP/1.1\r\n\r\n")
        << englishPage("Connection declined", QStringLiteral("access_denied"), "#ff647c") << QString()
        << QStringLiteral("access_denied");
    // A description that is present but empty replaces the error name, so the failure text is
    // empty and not x.
    QTest::newRow("empty description is used") << QByteArray("GET /?error=x&error_description= HTTP/1.1\r\n\r\n")
                                               << englishPage("Connection declined", QString(), "#ff647c") << QString()
                                               << QString("");
    // An empty error parameter does not count as an error, so the code beside it is accepted.
    QTest::newRow("empty error next to a code") << QByteArray("GET /?error=&code=k&state=S-123 HTTP/1.1\r\n\r\n")
                                                << QByteArray() << QStringLiteral("k") << QString();
    QTest::newRow("POST is read the same") << QByteArray("POST /?code=p&state=S-123 HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                           << QByteArray() << QStringLiteral("p") << QString();
    // The connection is closed without an answer and the wait continues, so a client that sends no
    // line break cannot end the sign-in.
    QTest::newRow("8192 bytes without a line break") << QByteArray(8192, 'A') << QByteArray() << QString() << QString();
    // The length is given because the fifth byte is zero; without it QByteArray would stop there
    // and send four bytes.
    QTest::newRow("binary bytes") << QByteArray("\x16\x03\x01\x02\x00\xff\r\n", 8) << QByteArray() << QString() << QString();
    // The closing of the connection stands in for the missing line break, and what was read by
    // then is still parsed. The words "then close" in the row name also steer callbacks().
    QTest::newRow("no line break, then close") << QByteArray("GET /?code=x&state=S-123") << QByteArray()
                                               << QStringLiteral("x") << QString();
}

void tst_ZidiLoopbackHTTP::callbacks()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, code);
    QFETCH(QString, failure);

    // The row name selects this path, so renaming that row would change what is tested.
    const bool closeAfterWriting = QByteArray(QTest::currentDataTag()).contains("then close");
    std::unique_ptr<QTcpSocket> browser;
    QByteArray received;
    const ZidiLoopbackHTTP::Result first = waitFor([&] {
        browser = connectClient();
        // Collects the first connection's bytes. The second socket gets no such handler, so
        // received stays comparable with the row's reply.
        connect(browser.get(), &QTcpSocket::readyRead, this, [&] { received += browser->readAll(); });
        browser->write(request);
        if (closeAfterWriting)
            browser->disconnectFromHost();
        else if (!failure.isNull() || code.isEmpty()) {
            // The server answers and closes; a callback that goes on is then
            // followed by the real one.
            QTRY_VERIFY(browser->state() == QAbstractSocket::UnconnectedState);
            // A row that expects a failure has ended the wait by now. The others need a proper
            // callback, or waitFor() would run into the time-out.
            if (failure.isNull()) {
                auto second = connectClient();
                second->write(goodCallback);
                second->waitForBytesWritten(5000);
                // Ownership moves to the outer pointer, since destroying the socket at the end of
                // this block would close the connection the result refers to.
                browser.reset(second.release());
            }
        }
    });
    if (!failure.isNull()) {
        QVERIFY(!first);
        QCOMPARE(first.error(), ZidiCreditsError::signInFailed(failure));
        QCOMPARE(received, reply);
        return;
    }
    QVERIFY2(first, qPrintable(first ? QString() : first.error().description()));
    // Rows without a code of their own end through goodCallback, hence final.
    QCOMPARE(first->code, code.isEmpty() ? QStringLiteral("final") : code);
    if (!code.isEmpty() && !closeAfterWriting) {
        // The browser's connection is left open and unanswered for the caller.
        QCoreApplication::processEvents();
        QCOMPARE(received, QByteArray());
        QCOMPARE(browser->state(), QAbstractSocket::ConnectedState);
    } else {
        QCOMPARE(received, reply);
    }
    // The descriptor now belongs to the caller, who answers the browser and then closes it.
    ZidiLoopbackHTTP::writeRawResponse(first->clientFD, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    ::close(first->clientFD);
}

void tst_ZidiLoopbackHTTP::turkishPageIsExact()
{
    ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::tr));
    std::unique_ptr<QTcpSocket> browser;
    QByteArray received;
    const ZidiLoopbackHTTP::Result result = waitFor([&] {
        browser = connectClient();
        connect(browser.get(), &QTcpSocket::readyRead, this, [&] { received += browser->readAll(); });
        browser->write("GET /?code=c&state=wrong HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(browser->state() == QAbstractSocket::UnconnectedState);
    });
    QVERIFY(!result);
    // The failure text follows the chosen language as well as the page does.
    QCOMPARE(result.error().message, QStringLiteral("Geri çağrı güvenlik doğrulaması başarısız oldu."));
    const QByteArray expected = ZidiLoopbackHTTP::htmlResponse(
        400, QStringLiteral("Bad Request"), QStringLiteral("Bağlantı doğrulanamadı"),
        QStringLiteral("Güvenlik durumu uyuşmadı. Bu sekmeyi kapatıp yeniden deneyebilirsiniz."), QStringLiteral("#ff647c"));
    QCOMPARE(received, expected);
    // Content-Length counts bytes, and the Turkish letters take two each.
    const qsizetype bodyStart = received.indexOf("\r\n\r\n") + 4;
    const QRegularExpressionMatch length = QRegularExpression(QStringLiteral("Content-Length: (\\d+)\r\n"))
                                               .match(QString::fromLatin1(received.left(bodyStart)));
    QVERIFY(length.hasMatch());
    QCOMPARE(length.captured(1).toLongLong(), received.size() - bodyStart);
    // Fewer characters than bytes proves that the body does hold multi-byte letters. With plain
    // ASCII the length check above could not tell a character count from a byte count.
    QVERIFY(QString::fromUtf8(received.mid(bodyStart)).size() < received.size() - bodyStart);
}

void tst_ZidiLoopbackHTTP::silentClientDoesNotEndTheWait()
{
    std::unique_ptr<QTcpSocket> silent;
    std::unique_ptr<QTcpSocket> browser;
    const ZidiLoopbackHTTP::Result result = waitFor([&] {
        silent = connectClient();
        // The silent client must be connected before the browser starts, so that it stands ahead
        // of it in the listener's queue.
        QTRY_VERIFY(silent->state() == QAbstractSocket::ConnectedState);
        browser = connectClient();
        browser->write(goodCallback);
        // The silent client is dropped after its receive time-out.
        QTRY_VERIFY_WITH_TIMEOUT(silent->state() == QAbstractSocket::UnconnectedState, 15000);
    });
    QVERIFY(result);
    QCOMPARE(result->code, QStringLiteral("final"));
    ::close(result->clientFD);
}

void tst_ZidiLoopbackHTTP::clientGoneBeforeTheAnswer()
{
    std::unique_ptr<QTcpSocket> browser;
    const ZidiLoopbackHTTP::Result result = waitFor([&] {
        // A browser that asks and leaves at once, resetting the connection:
        // the page written after it must not take the process down.
        for (int i = 0; i < 3; ++i) {
            auto leaving = connectClient();
            // The connection must exist before the option is set, as setsockopt needs the real
            // descriptor.
            QVERIFY(leaving->waitForConnected(5000));
            // Lingering switched on with a time of zero makes the close send a reset and drop
            // unsent data, instead of shutting down in order.
            const linger reset{1, 0};
            ::setsockopt(int(leaving->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            // The right state without a code calls for the missing-code page, so the server has
            // something to write to the vanished client, and the wait continues.
            leaving->write("GET /?state=S-123 HTTP/1.1\r\n\r\n" + QByteArray(4000, ' '));
            leaving->waitForBytesWritten(5000);
            leaving->abort();
        }
        browser = connectClient();
        browser->write(goodCallback);
    });
    QVERIFY(result);
    QCOMPARE(result->code, QStringLiteral("final"));
    ::close(result->clientFD);
}

void tst_ZidiLoopbackHTTP::cancelBeforeAndDuringTheWait()
{
    // The signal is set before awaitCallback starts, so the wait has to notice an earlier cancel
    // and not just a change during it.
    m_signal->cancel();
    QCOMPARE(waitFor([] {}).error(), ZidiCreditsError::signInCancelled());

    m_signal = std::make_shared<ZidiLoopbackCancelSignal>();
    // The 120 seconds exceed the 30 that waitFor() allows, so a time-out cannot end this wait in
    // place of the cancel.
    QCOMPARE(waitFor([this] { m_signal->cancel(); }, 120).error(), ZidiCreditsError::signInCancelled());
}

void tst_ZidiLoopbackHTTP::timeoutZeroEndsAtOnce()
{
    // No client connects, so the result must come from the time limit alone.
    QCOMPARE(waitFor([] {}, 0).error(), ZidiCreditsError::signInTimedOut());
}

void tst_ZidiLoopbackHTTP::pageEscapesMarkupOnce()
{
    // The message already contains an entity. Its ampersand is escaped like any other, giving
    // &amp;amp;, so the browser shows the text as it was passed in.
    const QByteArray response = ZidiLoopbackHTTP::htmlResponse(200, QStringLiteral("OK"), QStringLiteral("A & <b>"),
                                                               QStringLiteral("\"&amp;\""), QStringLiteral("#3ee6a8"));
    QVERIFY(response.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
    QVERIFY(response.contains("<title>A &amp; &lt;b&gt;</title>"));
    QVERIFY(response.contains("<h2 style=\"color:#3ee6a8;margin:0 0 12px 0\">A &amp; &lt;b&gt;</h2>"));
    QVERIFY(response.contains("&quot;&amp;amp;&quot;</p>"));
}

void tst_ZidiLoopbackHTTP::pkce()
{
    // RFC 7636, Appendix B.
    QCOMPARE(ZidiPKCECrypto::sha256Base64URL(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const std::optional<QString> verifier = ZidiPKCECrypto::randomBase64URL(32);
    const std::optional<QString> stateText = ZidiPKCECrypto::randomBase64URL(16);
    QVERIFY(verifier && stateText);
    // Base64url without padding carries 6 bits a character: 32 bytes are 256 bits and need 43
    // characters, 16 bytes are 128 bits and need 22.
    QCOMPARE(verifier->size(), 43);
    QCOMPARE(stateText->size(), 22);
    QVERIFY(alphabet.match(*verifier).hasMatch());
    QVERIFY(*verifier != ZidiPKCECrypto::randomBase64URL(32));
}

// Sockets need an event loop but no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_ZidiLoopbackHTTP)
#include "tst_ZidiLoopbackHTTP.moc"
