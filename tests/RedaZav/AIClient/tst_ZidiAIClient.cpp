// The one-shot chat call against a loopback server playing the chat services:
// the request each provider gets, how answers and failures come back, and
// where the balance of a credits answer goes.
#include "RedaZav/AIClient/ZidiAIClient.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

// Runs the chat client against a loopback server: a test queues a response, calls complete(), lets
// the event loop run until the callback has come, and then checks both the result and what the
// server recorded. init() gives each test and each data row a new server and an account manager
// whose gateway is that server, so a saved token counts as belonging there. The network manager
// and the shared credits store outlive the single test. Clients built with a balance handler
// report to it, those built without one report to the store.
Q_DECLARE_METATYPE(ZidiAIProvider)
Q_DECLARE_METATYPE(ZidiAIResult)
Q_DECLARE_METATYPE(ZidiBillingBalance)

namespace {

using OptionalKey = std::optional<QString>;

QString describe(const ZidiAIResult &result)
{
    if (result)
        return QStringLiteral("answer '") + *result + u'\'';
    const ZidiAIClientError &e = result.error();
    // App and message go in with a single arg() call. With one call each, a marker such as %4
    // inside the app text would be replaced by the message.
    return QStringLiteral("error kind %1 code %2 app %3 message '%4'")
        .arg(int(e.kind))
        .arg(e.code)
        .arg(e.app.value_or(QStringLiteral("<none>")), e.message.value_or(QStringLiteral("<none>")));
}

// Gives the place of a header in the order the server received it, or -1 when it is absent. HTTP
// header names do not depend on case, so neither does the search.
qsizetype headerIndex(const ZidiHttpRequest &request, const QByteArray &name)
{
    for (qsizetype i = 0; i < request.headers.size(); ++i) {
        if (request.headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

class tst_ZidiAIClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void requestPerProvider_data();
    void requestPerProvider();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void savedTokenStaysWithItsGateway();
    void redirectsKeepTheKeyAtHome();
    void statusMapping_data();
    void statusMapping();
    void answerExtraction_data();
    void answerExtraction();
    void oversizedAnswerIsRefused();
    void droppedConnectionIsTransportError();
    void answerCutAfterItsHead_data();
    void answerCutAfterItsHead();
    void replyOfADestroyedContextIsReleased();
    void balanceOfAnAnswerFromBeforeSignOutIsDropped();
    void balanceFromBodyAndHeaders_data();
    void balanceFromBodyAndHeaders();
    void balanceReachesTheStoreOnlyForTheSavedToken_data();
    void balanceReachesTheStoreOnlyForTheSavedToken();

private:
    ZidiAIResult completeAndWait(const ZidiAIClient &client, const ZidiAIConfig &config, const OptionalKey &key,
                                 const QString &system = QStringLiteral("sys"), const QString &user = QStringLiteral("usr"));
    ZidiAIConfig configFor(ZidiAIProvider provider, const QString &path = QStringLiteral("/v1/chat")) const;

    // init() fills these three and cleanup() empties them. The order of declaration lets the
    // manager go first and the environment last, even when cleanup() has not run.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiLocalHttpServer> m_server;
    std::unique_ptr<ZidiCreditsAccountManager> m_manager;
    // Kept for the whole run, so replies of an earlier test can still be among its children for a
    // moment. Tests that count replies have to allow for that.
    QNetworkAccessManager m_network;
};

void tst_ZidiAIClient::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // Settings of the machine running the tests must not steer the account code, so they are
    // removed before the manager is built.
    for (const char *name : {"ZEZUVADED_API_URL", "ZEZUVADED_ACCOUNT_DIR", "DEDOVARE_ACCOUNT_DIR"})
        m_environment->unset(name);
    m_server = std::make_unique<ZidiLocalHttpServer>();
    // The server listens before the manager is made, because its address becomes the manager's
    // gateway.
    QVERIFY(m_server->listen());
    m_manager = std::make_unique<ZidiCreditsAccountManager>(m_environment->root() + QStringLiteral("/account"),
                                                            std::nullopt, m_server->url().toString());
}

// Takes things down in the reverse order of init(): the manager uses the server's address and a
// directory under the environment's root.
void tst_ZidiAIClient::cleanup()
{
    m_manager.reset();
    m_server.reset();
    m_environment.reset();
}

// Needs the server made by init(), so it can be called in a test but not in a _data function.
ZidiAIConfig tst_ZidiAIClient::configFor(ZidiAIProvider provider, const QString &path) const
{
    return ZidiAIConfig(provider, m_server->url(path).toString(), QStringLiteral("model-x"));
}

// Turns the callback into a return value by running the event loop until the callback has come.
// The lambda writes to locals of this method, so it relies on being called before the method
// returns. If no call comes in time, the test is already marked as failed and the caller gets an
// emptyResponse error to go on with.
ZidiAIResult tst_ZidiAIClient::completeAndWait(const ZidiAIClient &client, const ZidiAIConfig &config,
                                               const OptionalKey &key, const QString &system, const QString &user)
{
    std::optional<ZidiAIResult> result;
    int calls = 0;
    client.complete(system, user, config, key, this, [&](ZidiAIResult r) {
        ++calls;
        result.emplace(std::move(r));
    });
    // On failure the macro leaves its function with a plain return, which a function with a result
    // cannot compile. The lambda gives it a void function to leave.
    [&] { QTRY_VERIFY(result.has_value()); }();
    // The callback must come exactly once; a second call made during the wait would be caught
    // here.
    [&] { QCOMPARE(calls, 1); }();
    return result ? *result : ZidiAIResult(zidiUnexpected(ZidiAIClientError::emptyResponse()));
}

void tst_ZidiAIClient::requestPerProvider_data()
{
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<OptionalKey>("key");
    QTest::addColumn<QByteArray>("authorization");
    // Undefined is what a JSON object gives for a field it does not have, so it stands for "not
    // sent" and differs from false.
    QTest::addColumn<QJsonValue>("stream");

    // The key is given but must not go out: the expected header value is empty.
    QTest::newRow("ollama ignores a key") << ZidiAIProvider::ollamaLocal << OptionalKey(QStringLiteral("k"))
                                          << QByteArray() << QJsonValue(false);
    // The blank and the line break are removed first, so " sk-1\n" goes out as "Bearer sk-1"; a
    // line break has no place in a header value.
    QTest::newRow("openai sends the trimmed key") << ZidiAIProvider::openAI << OptionalKey(QStringLiteral(" sk-1\n"))
                                                  << QByteArray("Bearer sk-1") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("credits with an explicit key")
        << ZidiAIProvider::zezuvadEdCredits << OptionalKey(QStringLiteral("zk")) << QByteArray("Bearer zk")
        << QJsonValue(QJsonValue::Undefined);
    // For credits a key of blanks counts as none and the saved token steps in. For openAI the same
    // kind of key is refused, as refusedBeforeSending() shows.
    QTest::newRow("credits with a blank key uses the saved token")
        << ZidiAIProvider::zezuvadEdCredits << OptionalKey(QStringLiteral("  ")) << QByteArray("Bearer saved-token")
        << QJsonValue(QJsonValue::Undefined);
}

void tst_ZidiAIClient::requestPerProvider()
{
    QFETCH(ZidiAIProvider, provider);
    QFETCH(OptionalKey, key);
    QFETCH(QByteArray, authorization);
    QFETCH(QJsonValue, stream);

    // Saved for all the cases, also where it is not wanted, so a saved token leaking to another
    // provider would show in the Authorization check.
    QVERIFY(m_manager->saveToken(QStringLiteral("saved-token")));
    m_server->enqueue(ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    // The system text is empty and the user text goes beyond ASCII, to see that neither gets lost
    // on the way into the body.
    const ZidiAIResult result = completeAndWait(client, configFor(provider), key, QString(), QStringLiteral("çay ☕"));
    QVERIFY2(result.has_value(), qPrintable(describe(result)));
    QCOMPARE(*result, QStringLiteral("ok"));

    QCOMPARE(m_server->requests().size(), 1);
    const ZidiHttpRequest &request = m_server->requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/v1/chat"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), authorization);
    QCOMPARE(request.header("Accept").contains("text/event-stream"), false);
    const bool credits = provider == ZidiAIProvider::zezuvadEdCredits;
    // For other providers the header is absent and reads as empty, so endsWith() gives false
    // there.
    QCOMPARE(request.header("X-Zoredir-App").endsWith(" Linux"), credits);
    // Our headers go out in a fixed order.
    const QList<qsizetype> order{headerIndex(request, "Content-Type"), headerIndex(request, "Authorization"),
                                 headerIndex(request, "X-Zoredir-App")};
    // An absent header has the index -1 and is skipped; those present must have rising positions.
    // A call without a key thus still passes.
    qsizetype previous = -1;
    for (qsizetype index : order) {
        if (index < 0)
            continue;
        QVERIFY(index > previous);
        previous = index;
    }

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value("model").toString(), QStringLiteral("model-x"));
    QCOMPARE(body.value("stream"), stream);
    const QJsonArray messages = body.value("messages").toArray();
    // An empty system text still gives its message, so the user's text is the second of two.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].toObject(), QJsonObject({{"role", "system"}, {"content", ""}}));
    QCOMPARE(messages[1].toObject(), QJsonObject({{"role", "user"}, {"content", QStringLiteral("çay ☕")}}));
}

void tst_ZidiAIClient::refusedBeforeSending_data()
{
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<QString>("endpoint"); // "{server}" is the loopback server's address
    QTest::addColumn<OptionalKey>("key");
    QTest::addColumn<bool>("savedToken");
    QTest::addColumn<ZidiAIClientError>("expected");

    const QString local = QStringLiteral("{server}/v1/chat");
    // A token is saved here and in the next case, yet the call is refused: it is never borrowed
    // for a provider other than credits.
    QTest::newRow("openai key of blanks and a line break")
        << ZidiAIProvider::openAI << local << OptionalKey(QStringLiteral("  \n ")) << true
        << ZidiAIClientError::missingAPIKey();
    QTest::newRow("openai without a key") << ZidiAIProvider::openAI << local << OptionalKey() << true
                                          << ZidiAIClientError::missingAPIKey();
    QTest::newRow("credits without key or saved token") << ZidiAIProvider::zezuvadEdCredits << local << OptionalKey()
                                                        << false << ZidiAIClientError::missingAPIKey();
    // This provider works without a key, so here and in the next case the address is the only
    // ground for refusal.
    QTest::newRow("not a URL") << ZidiAIProvider::ollamaLocal << QStringLiteral("not a url") << OptionalKey() << false
                               << ZidiAIClientError::invalidEndpoint();
    // This one is a well-formed URL, so being able to parse the address is not enough; the scheme
    // counts too.
    QTest::newRow("a file URL") << ZidiAIProvider::ollamaLocal << QStringLiteral("file:///etc/passwd") << OptionalKey()
                                << false << ZidiAIClientError::invalidEndpoint();
    // The host is what matters: the other tests send keys to the loopback server and are let
    // through.
    QTest::newRow("a key in the clear to a remote host")
        << ZidiAIProvider::openAI << QStringLiteral("http://chat.example.org/v1/chat") << OptionalKey(QStringLiteral("sk"))
        << false << ZidiAIClientError::keyNeedsSecureEndpoint();
}

void tst_ZidiAIClient::refusedBeforeSending()
{
    QFETCH(ZidiAIProvider, provider);
    QFETCH(QString, endpoint);
    QFETCH(OptionalKey, key);
    QFETCH(bool, savedToken);
    QFETCH(ZidiAIClientError, expected);

    if (savedToken)
        QVERIFY(m_manager->saveToken(QStringLiteral("saved-token")));
    // Qt Test runs the _data function before init(), when there is no server yet, so the address
    // can only be filled in here.
    endpoint.replace(QStringLiteral("{server}"), m_server->url().toString());
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIResult result = completeAndWait(client, ZidiAIConfig(provider, endpoint, QStringLiteral("m")), key);
    QVERIFY(!result);
    QCOMPARE(result.error(), expected);
    // The refusal must come before anything is sent, not as a reading of some reply.
    QVERIFY(m_server->requests().isEmpty());
    // A refused plain-http address is told apart from one that is no address.
    if (expected.kind == ZidiAIClientError::Kind::keyNeedsSecureEndpoint) {
        QVERIFY(result.error().description(ZidiLanguage(ZidiLanguage::en)).contains(QStringLiteral("only over https or to this computer")));
        QVERIFY(result.error().description(ZidiLanguage(ZidiLanguage::tr)).contains(QStringLiteral("yalnızca https üzerinden")));
    }
}

// The manager's gateway is m_server, while this call goes to a second server. The saved token is
// not handed over, and without a key of its own the call ends as missingAPIKey.
void tst_ZidiAIClient::savedTokenStaysWithItsGateway()
{
    QVERIFY(m_manager->saveToken(QStringLiteral("saved-token")));
    ZidiLocalHttpServer other;
    QVERIFY(other.listen());
    // With an answer waiting, a request sent to this server after all would succeed and be
    // noticed.
    other.enqueue(ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIConfig elsewhere(ZidiAIProvider::zezuvadEdCredits, other.url(QStringLiteral("/v1/ai/chat/completions")).toString());
    const ZidiAIResult result = completeAndWait(client, elsewhere, std::nullopt);
    QVERIFY(!result);
    QCOMPARE(result.error(), ZidiAIClientError::missingAPIKey());
    QVERIFY(other.requests().isEmpty());
}

void tst_ZidiAIClient::redirectsKeepTheKeyAtHome()
{
    ZidiLocalHttpServer other;
    QVERIFY(other.listen());
    other.enqueue(ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"stolen"}}]})"));
    // Status 307 asks the client to repeat the same method and body at the new address, so
    // following it would send the whole prompt on to the other server.
    ZidiHttpResponse redirect = ZidiHttpResponse::text(307, "");
    redirect.headers.append({QByteArray("Location"), other.url(QStringLiteral("/v1/chat")).toEncoded()});
    m_server->enqueue(redirect);
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIResult result = completeAndWait(client, configFor(ZidiAIProvider::openAI), QStringLiteral("sk-1"));
    // Not followed: the redirect itself is the answer.
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiAIClientError::Kind::httpError);
    QCOMPARE(result.error().code, 307);
    QVERIFY(other.requests().isEmpty());
}

// Status 402 splits in two: with the budget code it becomes appBudgetExceeded, otherwise
// insufficientCredits. The other statuses here become httpError with the best text the body
// offers.
void tst_ZidiAIClient::statusMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZidiAIClientError>("expected");

    const QByteArray thousand(1000, 'x');
    // The code is compared without regard to case, and the message is kept as it came, with its
    // blanks.
    QTest::newRow("402 budget code in capitals with app and message")
        << 402 << QByteArray(R"({"error":{"code":"APP_BUDGET_EXCEEDED","app":"VozoZodod","message":" Daily cap "}})")
        << ZidiAIClientError::appBudgetExceeded(QStringLiteral("VozoZodod"), QStringLiteral(" Daily cap "));
    // The body is not JSON. The code is still found in the plain text, but there is nothing to
    // take an app or a message from.
    QTest::newRow("402 budget code only in plain text")
        << 402 << QByteArray("limit: app_budget_exceeded for today")
        << ZidiAIClientError::appBudgetExceeded(std::nullopt, std::nullopt);
    // Here "error" is a text and not an object, so the app is read from the top level.
    QTest::newRow("402 budget code as the top-level error text")
        << 402 << QByteArray(R"({"error":"app_budget_exceeded","app":"A"})")
        << ZidiAIClientError::appBudgetExceeded(QStringLiteral("A"), std::nullopt);
    QTest::newRow("402 without the budget code")
        << 402 << QByteArray(R"({"error":{"type":"insufficient_credits"},"message":"top up"})")
        << ZidiAIClientError::insufficientCredits(QStringLiteral("top up"));
    QTest::newRow("402 with no body") << 402 << QByteArray() << ZidiAIClientError::insufficientCredits(std::nullopt);
    // Blanks are trimmed before the cut, so the 300 characters kept are all "x" and none is spent
    // on the leading space and line feed.
    QTest::newRow("500 with 1000 characters of text")
        << 500 << QByteArray("  \n" + thousand + "\n") << ZidiAIClientError::httpError(500, QString(300, u'x'));
    // A thumb with its skin tone counts as one character although it takes four UTF-16 units.
    // After 299 letters the first one is number 300 and stays whole, giving 303 units; the second
    // is dropped.
    QTest::newRow("cut at 300 characters, not inside one")
        << 503 << QString(299, u'a').append(QStringLiteral("👍🏽👍🏽")).toUtf8()
        << ZidiAIClientError::httpError(503, QString(299, u'a').append(QStringLiteral("👍🏽")));
    QTest::newRow("message wins over code")
        << 429 << QByteArray(R"({"error":{"code":"rate","message":"slow down"}})")
        << ZidiAIClientError::httpError(429, QStringLiteral("slow down"));
    // An empty message counts as none, so the code is shown instead.
    QTest::newRow("code when the message is empty")
        << 400 << QByteArray(R"({"code":"bad_model","message":""})") << ZidiAIClientError::httpError(400, QStringLiteral("bad_model"));
    QTest::newRow("invalid UTF-8 gives an empty message") << 500 << QByteArray("\xff\xfe broken")
                                                          << ZidiAIClientError::httpError(500, QString());
    QTest::newRow("401 with an empty body") << 401 << QByteArray() << ZidiAIClientError::httpError(401, QString());
}

void tst_ZidiAIClient::statusMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZidiAIClientError, expected);

    m_server->enqueue(ZidiHttpResponse::text(status, body));
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIResult result = completeAndWait(client, configFor(ZidiAIProvider::openAI), QStringLiteral("sk"));
    QVERIFY(!result);
    // Compared as text first, so that a failure shows both errors in readable form.
    QCOMPARE(describe(result), describe(zidiUnexpected(expected)));
    // The same body goes straight to the parser as well, which tells a mistake in the mapping from
    // one on the way through the network.
    QCOMPARE(ZidiAIClient::parseHTTPError(status, body), expected);
}

// The body is searched in a fixed order: the text in "choices" first, then the content of
// "message", then "response". Where none of them gives a text, the result is emptyResponse.
void tst_ZidiAIClient::answerExtraction_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZidiAIResult>("expected");

    const ZidiAIResult empty = zidiUnexpected(ZidiAIClientError::emptyResponse());
    QTest::newRow("word with blanks around") << QByteArray(R"({"choices":[{"message":{"content":"  word\n"}}]})")
                                             << ZidiAIResult(QStringLiteral("word"));
    // Content that is there but blank is a successful answer with empty text, unlike a body
    // without any content, which is an error.
    QTest::newRow("blanks only is an empty answer") << QByteArray(R"({"choices":[{"message":{"content":"   "}}]})")
                                                    << ZidiAIResult(QString());
    // The part without text is skipped and leaves no empty line. The blanks are trimmed after
    // joining, so "a" and "b " become "a", a line feed and "b".
    QTest::newRow("parts joined by a line feed")
        << QByteArray(R"({"choices":[{"message":{"content":[{"text":"a"},{"image":1},{"text":"b "}]}}]})")
        << ZidiAIResult(QStringLiteral("a\nb"));
    // A content list without any text counts as no answer, so the search goes on to "message"
    // instead of stopping with an error.
    QTest::newRow("parts without text fall through to Ollama")
        << QByteArray(R"({"choices":[{"message":{"content":[{"image":1}]}}],"message":{"content":" o "}})")
        << ZidiAIResult(QStringLiteral("o"));
    QTest::newRow("Ollama chat") << QByteArray(R"({"message":{"role":"assistant","content":"hi\n"}})")
                                 << ZidiAIResult(QStringLiteral("hi"));
    QTest::newRow("Ollama generate") << QByteArray(R"({"response":" gen "})") << ZidiAIResult(QStringLiteral("gen"));
    QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << empty;
    QTest::newRow("HTML") << QByteArray("<html><body>Bad gateway</body></html>") << empty;
    QTest::newRow("malformed JSON") << QByteArray(R"({"choices":[)") << empty;
    // The outermost value must be an object; the message inside the list is not looked for.
    QTest::newRow("a JSON list") << QByteArray(R"([{"message":{"content":"x"}}])") << empty;
}

void tst_ZidiAIClient::answerExtraction()
{
    QFETCH(QByteArray, body);
    QFETCH(ZidiAIResult, expected);

    m_server->enqueue(ZidiHttpResponse::text(200, body));
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    QCOMPARE(describe(completeAndWait(client, configFor(ZidiAIProvider::ollamaLocal), std::nullopt)), describe(expected));
}

void tst_ZidiAIClient::oversizedAnswerIsRefused()
{
    // One byte more than 8 MiB, all blanks. Read to the end this would be an emptyResponse, so the
    // transport error shows that the size stopped it.
    m_server->enqueue(ZidiHttpResponse::json(200, QByteArray(8 * 1024 * 1024 + 1, ' ')));
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIResult result = completeAndWait(client, configFor(ZidiAIProvider::ollamaLocal), std::nullopt);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiAIClientError::Kind::transport);
}

void tst_ZidiAIClient::droppedConnectionIsTransportError()
{
    // The server closes without any reply, so there is no status to map and the failure has to be
    // reported as one of transport.
    m_server->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::dropped(); });
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    const ZidiAIResult result = completeAndWait(client, configFor(ZidiAIProvider::ollamaLocal), std::nullopt);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiAIClientError::Kind::transport);
    QVERIFY(!result.error().description().isEmpty());
}

void tst_ZidiAIClient::answerCutAfterItsHead_data()
{
    QTest::addColumn<bool>("stalls"); // else the connection closes mid-body
    QTest::newRow("connection closed mid-body") << false;
    QTest::newRow("silent for 90 s after the first bytes") << true;
}

void tst_ZidiAIClient::answerCutAfterItsHead()
{
    QFETCH(bool, stalls);
    // The head promises more than ever comes; what came is no answer.
    ZidiHttpResponse cut = ZidiHttpResponse::streamed(200, "application/json",
                                                      {R"({"choices":[{"message":{"content":"half an)", "swer\"}}]}"}, 0);
    // The two pieces together form complete JSON, far shorter than the 4096 bytes announced. In
    // the case where the connection closes, only the length shows that something is missing, so
    // the client must not accept a body just because it parses.
    cut.headers.append({QByteArray("Content-Length"), QByteArray("4096")});
    if (stalls)
        cut.holdAfter = 1;
    m_server->enqueue(cut);
    ZidiFakeClock clock;
    ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    // Set before complete(), so that the wait of this call runs on the fake clock and 90 s pass at
    // once.
    client.setTimerSource(&clock);
    std::optional<ZidiAIResult> result;
    client.complete(QStringLiteral("sys"), QStringLiteral("usr"), configFor(ZidiAIProvider::ollamaLocal), std::nullopt,
                    this, [&](ZidiAIResult r) { result.emplace(std::move(r)); });
    if (stalls) {
        // Waiting for exactly one reply also waits until those left by earlier tests are gone, so
        // first() is the reply of this call.
        QTRY_COMPARE(m_network.findChildren<QNetworkReply *>().size(), 1);
        QNetworkReply *reply = m_network.findChildren<QNetworkReply *>().first();
        // The first bytes have to be in before the clock moves; otherwise the 90 s would be
        // counted from an earlier moment than the last data.
        QTRY_VERIFY(reply->bytesAvailable() > 0);
        // The wait counts from the last data, and ends only after 90 s of none.
        clock.advance(89.9);
        // Gives a timer that ended too early the chance to deliver its result before the check
        // below.
        QCoreApplication::processEvents();
        QVERIFY(!result.has_value());
        // 89.9 + 0.1 reaches the 90 s exactly.
        clock.advance(0.1);
    }
    QTRY_VERIFY(result.has_value());
    // The half answer that did arrive must not come back as a success.
    QVERIFY2(!*result, qPrintable(describe(*result)));
    QCOMPARE(result->error().kind, ZidiAIClientError::Kind::transport);
    if (stalls)
        QCOMPARE(result->error().code, int(QNetworkReply::TimeoutError));
    QVERIFY(result->error().description().startsWith(QStringLiteral("Could not reach the AI service: ")));
}

// When the context dies, nobody is left to take the result. The callback must stay silent, and the
// reply must still be deleted and its connection closed.
void tst_ZidiAIClient::replyOfADestroyedContextIsReleased()
{
    ZidiHttpResponse held = ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"late"}}]})");
    // Holds the whole answer back until releaseHeld(), so the context can be destroyed while the
    // call is under way.
    held.holdAfter = 0;
    m_server->enqueue(held);
    // The network manager is shared by all the tests, so the count is compared with this starting
    // value and not with zero.
    const qsizetype repliesBefore = m_network.findChildren<QNetworkReply *>().size();
    auto context = std::make_unique<QObject>();
    bool called = false;
    const ZidiAIClient client(&m_network, m_manager.get(), [](auto, auto) {});
    client.complete(QStringLiteral("sys"), QStringLiteral("usr"), configFor(ZidiAIProvider::ollamaLocal), std::nullopt,
                    context.get(), [&](ZidiAIResult) { called = true; });
    // The request must have reached the server first; otherwise the context could go before
    // anything had been sent.
    QTRY_COMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_network.findChildren<QNetworkReply *>().size(), repliesBefore + 1);
    context.reset();
    // The reply has to go before the answer is released, so its deletion cannot depend on the
    // server ever finishing.
    QTRY_COMPARE(m_network.findChildren<QNetworkReply *>().size(), repliesBefore);
    m_server->releaseHeld();
    QTRY_COMPARE(m_server->openConnections(), 0);
    // The lambda would write to this local, so a late call would be seen here.
    QVERIFY(!called);
}

void tst_ZidiAIClient::balanceOfAnAnswerFromBeforeSignOutIsDropped()
{
    ZidiCreditsAccountStore *store = ZidiCreditsAccountStore::shared();
    QVERIFY(m_manager->saveToken(QStringLiteral("saved-token")));
    ZidiHttpResponse answer = ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})");
    answer.headers.append({QByteArray("X-Zoredir-Available-Usd"), QByteArray("7.25")});
    answer.holdAfter = 0;
    m_server->enqueue(answer);
    // Without a balance handler the client reports to the shared store, which is the path under
    // test.
    const ZidiAIClient client(&m_network, m_manager.get());
    std::optional<ZidiAIResult> result;
    client.complete(QStringLiteral("sys"), QStringLiteral("usr"), configFor(ZidiAIProvider::zezuvadEdCredits),
                    std::nullopt, this, [&](ZidiAIResult r) { result.emplace(std::move(r)); });
    // The call must be on its way with the old token before the sign-out starts.
    QTRY_COMPARE(m_server->requests().size(), 1);

    bool signedOut = false;
    store->signOut([&] { signedOut = true; });
    // Sign-out ends later through its callback. Waiting for it makes sure that the answer arrives
    // after it, which is the order this test is about.
    QTRY_VERIFY(signedOut);
    m_server->releaseHeld();
    QTRY_VERIFY(result.has_value());
    // Only the balance is dropped: the caller still gets the text that was asked for.
    QCOMPARE(result->value_or(QString()), QStringLiteral("ok"));
    QVERIFY(!store->isSignedIn());
    QCOMPARE(store->profile(), std::nullopt);
}

void tst_ZidiAIClient::balanceFromBodyAndHeaders_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZidiHttpHeaders>("headers");
    QTest::addColumn<std::optional<ZidiBillingBalance>>("expected"); // nothing: not called

    const QByteArray answer = R"("choices":[{"message":{"content":"ok"}}])";
    // 2,500,000 micros are 2.5 dollars, which win over the 9 of the header. The body names no
    // credits, so 42.5 comes from the header: each value falls back on its own. The lower-case
    // header name must be found too.
    QTest::newRow("micros in the body win over the dollar header")
        << QByteArray("{" + answer + R"(,"zezuvaded_billing":{"available_micros":2500000}})")
        << ZidiHttpHeaders{{"X-Zoredir-Available-Usd", "9"}, {"x-zoredir-credits-available", "42.5"}}
        << std::optional(ZidiBillingBalance{2.5, 42.5});
    QTest::newRow("no billing object: both from the headers")
        << QByteArray("{" + answer + "}")
        << ZidiHttpHeaders{{"X-Zoredir-Available-Usd", " 3.25 "}, {"X-Zoredir-Credits-Available", "3250"}}
        << std::optional(ZidiBillingBalance{3.25, 3250});
    QTest::newRow("dollars and credits as texts in the body")
        << QByteArray("{" + answer + R"(,"zezuvaded_billing":{"available_usd":"1.5","credits_available":1500}})")
        << ZidiHttpHeaders{} << std::optional(ZidiBillingBalance{1.5, 1500});
    // "NaN" is not taken as a number, and 1e400 is beyond the range of a double. With neither
    // dollars nor credits left, the handler is not called at all.
    QTest::newRow("NaN, huge and words count as absent")
        << QByteArray("{" + answer + R"(,"zezuvaded_billing":{"available_usd":"NaN","credits_available":"lots"}})")
        << ZidiHttpHeaders{{"X-Zoredir-Available-Usd", "1e400"}} << std::optional<ZidiBillingBalance>();
    // The body is no JSON and the call ends in an error, yet the header's balance is reported,
    // with credits left absent.
    QTest::newRow("an answer without content still reports its cost")
        << QByteArray("<html>oops</html>") << ZidiHttpHeaders{{"X-Zoredir-Available-Usd", "0.5"}}
        << std::optional(ZidiBillingBalance{0.5, std::nullopt});
}

void tst_ZidiAIClient::balanceFromBodyAndHeaders()
{
    QFETCH(QByteArray, body);
    QFETCH(ZidiHttpHeaders, headers);
    QFETCH(std::optional<ZidiBillingBalance>, expected);

    ZidiHttpResponse response = ZidiHttpResponse::json(200, body);
    response.headers += headers;
    m_server->enqueue(response);
    // A list and not a single value, so that both no call and a second call show in the
    // comparison.
    QList<ZidiBillingBalance> received;
    bool resultSeen = false;
    const ZidiAIClient client(&m_network, m_manager.get(), [&](std::optional<double> usd, std::optional<double> credits) {
        QVERIFY(!resultSeen); // the balance comes before the result
        received.append({usd, credits});
    });
    // The result is left unread on purpose, because one of the cases has a body without an answer.
    completeAndWait(client, configFor(ZidiAIProvider::zezuvadEdCredits), QStringLiteral("zk"));
    resultSeen = true;
    QCOMPARE(received, expected ? QList<ZidiBillingBalance>{*expected} : QList<ZidiBillingBalance>{});
}

void tst_ZidiAIClient::balanceReachesTheStoreOnlyForTheSavedToken_data()
{
    QTest::addColumn<OptionalKey>("key");
    QTest::addColumn<bool>("applied");

    QTest::newRow("saved token") << OptionalKey() << true;
    QTest::newRow("an explicit key may be another account") << OptionalKey(QStringLiteral("other")) << false;
}

void tst_ZidiAIClient::balanceReachesTheStoreOnlyForTheSavedToken()
{
    QFETCH(OptionalKey, key);
    QFETCH(bool, applied);

    ZidiCreditsAccountStore *store = ZidiCreditsAccountStore::shared();
    // The store must live on the thread this test runs on, since its fields are read directly
    // below.
    QCOMPARE(store->thread(), thread());
    // The store is shared, and an earlier test may have left a sync time in it. Comparing with the
    // value from before the call shows a change where a plain check for "empty" would not.
    const std::optional<QDateTime> before = store->lastSyncedAt();
    QVERIFY(m_manager->saveToken(QStringLiteral("saved-token")));
    ZidiHttpResponse response = ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})");
    // The two amounts differ, so a balance applied by mistake cannot pass for the expected one.
    response.headers.append({QByteArray("X-Zoredir-Available-Usd"), QByteArray(applied ? "7.25" : "1000")});
    m_server->enqueue(response);
    const ZidiAIClient client(&m_network, m_manager.get());
    QVERIFY(completeAndWait(client, configFor(ZidiAIProvider::zezuvadEdCredits), key).has_value());
    if (applied) {
        // Checked first, because the next line dereferences the profile.
        QVERIFY(store->profile());
        // 7.25 dollars times 1,000,000 gives 7,250,000 micros.
        QCOMPARE(store->profile()->availableMicros, 7'250'000);
        QVERIFY(store->isSignedIn());
        QVERIFY(store->lastSyncedAt());
    } else {
        // Every balance applied would set a new sync time, so an unchanged one shows that the 1000
        // never got in.
        QCOMPARE(store->lastSyncedAt(), before);
    }
}

// Network replies and queued calls need an event loop but no window system, so an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_ZidiAIClient)
#include "tst_ZidiAIClient.moc"
