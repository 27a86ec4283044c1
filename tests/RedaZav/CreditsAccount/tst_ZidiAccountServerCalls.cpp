// The credits manager's account server calls against a local server playing
// the account server, with the real token file: what each call sends, how
// each answer is read, and the address, size and cancellation rules.
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include "tests/support/ZidiCreditsTestAccount.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// Lets a whole server answer be a test data column, as the sign-out rows need.
Q_DECLARE_METATYPE(ZidiHttpResponse)

using Kind = ZidiCreditsError::Kind;
using PollKind = ZidiDevicePollResult::Kind;

namespace {

// The save rows send this budget back bare, under "app_budget" and under "budget". Its daily limit
// of 10 is the value budgetSave() looks for.
const QByteArray budgetJson = R"({"app":"VozoZodod","daily_limit_credits":10,"spent_today_credits":2})";

// Parsing lets bodies be compared as objects, whatever their key order or spacing. A body that is
// not a JSON object gives an empty one, which fails the comparison.
QJsonObject bodyOf(const ZidiHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The outcome of one call: a value or an error, and whether it came at all.
template <typename T>
struct Outcome
{
    // Empty only until the completion comes. run() fills it on a timeout too, so the tests may
    // dereference it without asking first.
    std::optional<ZidiCreditsResult<T>> result;
    // Stays 0 on a timeout and reaches 2 when a completion comes twice, which the result alone
    // would not show.
    int calls = 0;
};

} // namespace

// The usual path through a test: init() gives a new account and server, the test queues an answer,
// run() makes one call and waits for it, and then the result, the recorded requests and the saved
// token are checked.
class tst_ZidiAccountServerCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void deviceStart_data();
    void deviceStart();
    void devicePoll_data();
    void devicePoll();
    void codeExchange_data();
    void codeExchange();
    void authenticatedCalls_data();
    void authenticatedCalls();
    void budgetSave_data();
    void budgetSave();
    void budgetDeletePath_data();
    void budgetDeletePath();
    void signOut_data();
    void signOut();
    void tokenLeavesOnlyForTrustedGateways_data();
    void tokenLeavesOnlyForTrustedGateways();
    void crossOriginRedirectIsRefused();
    void answerOverOneMebibyteIsRefused();
    void cancelledPollSavesNothing();

private:
    // Runs `start` with a context and waits for its one completion.
    template <typename T, typename Start>
    Outcome<T> run(Start start);
    void useGateway(const QString &gateway);

    // Owns the server and the manager. The two pointers below only borrow from it, so they are
    // valid from init() to cleanup().
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    ZidiLocalHttpServer *m_server = nullptr;
    // Has to be fetched again whenever the account's manager is replaced, as useGateway() does.
    ZidiCreditsAccountManager *m_manager = nullptr;
};

void tst_ZidiAccountServerCalls::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    // A failure here leaves init() before the pointers are set, and Qt Test then skips the test
    // function, so no test uses them unset.
    QVERIFY(m_account->listening());
    m_server = &m_account->server;
    m_manager = m_account->manager.get();
}

void tst_ZidiAccountServerCalls::cleanup()
{
    // Qt Test runs init() and cleanup() around each data row, not once per function, so one row's
    // recorded requests are never counted in the next.
    m_account.reset();
}

void tst_ZidiAccountServerCalls::useGateway(const QString &gateway)
{
    // The new manager works in the same account directory and differs in its gateway. The
    // assignment destroys the old manager, so m_manager must be taken anew.
    m_account->manager = std::make_unique<ZidiCreditsAccountManager>(m_account->accountDirectory(), std::nullopt, gateway);
    m_manager = m_account->manager.get();
}

// T cannot be deduced from the lambda, so callers name it: run<QString>(...) waits for a
// ZidiCreditsResult<QString>. The lambda gets the context and the completion, and passes both on
// to the manager's call.
template <typename T, typename Start>
Outcome<T> tst_ZidiAccountServerCalls::run(Start start)
{
    Outcome<T> outcome;
    // Declared after outcome and so destroyed before it, because the completion writes to outcome
    // by reference.
    QObject context;
    start(&context, [&outcome](ZidiCreditsResult<T> result) {
        outcome.result.emplace(std::move(result));
        ++outcome.calls;
    });
    // No answer at all shows as an error no call ever gives.
    if (!QTest::qWaitFor([&] { return outcome.calls > 0; }, 20'000))
        outcome.result.emplace(zidiUnexpected(ZidiCreditsError::transport(QStringLiteral("test: no completion"))));
    // Nothing else may follow.
    QCoreApplication::processEvents();
    return outcome;
}

void tst_ZidiAccountServerCalls::deviceStart_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorKind"); // -1: success
    QTest::addColumn<int>("errorStatus");

    // The code ABCD-1234, the 600 and the 5 are the values deviceStart() expects back.
    const QByteArray good = R"({"device_code":"D","user_code":"ABCD-1234","verification_uri":"https://p/device",)"
                            R"("verification_uri_complete":"https://p/device?c=ABCD","expires_in":600,"interval":5})";
    QTest::newRow("approved start") << 200 << good << -1 << 0;
    QTest::newRow("server error keeps the body") << 503 << QByteArray("busy") << int(Kind::serverError) << 503;
    // The handshake carries no token, so a 401 says nothing about a session: it stays a
    // serverError with status 401, where the authenticated calls report unauthorized.
    QTest::newRow("401 is an ordinary error here") << 401 << QByteArray("no") << int(Kind::serverError) << 401;
    // A success status is not enough, the body must parse too. A decoding error has status 0,
    // because the server itself reported no failure.
    QTest::newRow("HTML with 200") << 200 << QByteArray("<html>hi</html>") << int(Kind::decoding) << 0;
    QTest::newRow("missing interval") << 200 << QByteArray(R"({"device_code":"D","user_code":"U","verification_uri":"a",)"
                                                           R"("verification_uri_complete":"b","expires_in":1})")
                                      << int(Kind::decoding) << 0;
    // 1e30 is valid JSON, but signed 64-bit integers end near 9.2e18. The number must be refused
    // and not cut down to some other expiry.
    QTest::newRow("expiry beyond 64 bits") << 200
                                           << QByteArray(R"({"device_code":"D","user_code":"U","verification_uri":"a",)"
                                                         R"("verification_uri_complete":"b","expires_in":1e30,"interval":5})")
                                           << int(Kind::decoding) << 0;
}

void tst_ZidiAccountServerCalls::deviceStart()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorKind);
    QFETCH(int, errorStatus);
    m_manager->saveToken(QStringLiteral("tok")); // never sent on the handshake
    m_server->enqueue(ZidiHttpResponse::json(status, body));

    const auto outcome = run<ZidiDeviceSignInStart>([&](QObject *context, auto done) {
        m_manager->startDeviceSignIn(QStringLiteral("VozoZodod"), context, done);
    });
    QCOMPARE(outcome.calls, 1);
    // Holds for the error rows as well: a 503 is not tried again behind the caller's back.
    QCOMPARE(m_server->requests().size(), 1);
    const ZidiHttpRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/v1/device/code"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(request.header("Authorization").isEmpty());
    QVERIFY(request.header("X-Zoredir-App").isEmpty());
    // The name passed in gets the platform added: "VozoZodod" goes out as "VozoZodod Linux".
    QCOMPARE(bodyOf(request), QJsonObject({{QStringLiteral("client"), QStringLiteral("VozoZodod Linux")}}));

    if (errorKind < 0) {
        // The star opens the optional, and the result inside is true on success. The lines below
        // use star and arrow to get through both layers to the value.
        QVERIFY(*outcome.result);
        QCOMPARE((*outcome.result)->userCode, QStringLiteral("ABCD-1234"));
        QCOMPARE((*outcome.result)->expiresIn, 600);
        QCOMPARE((*outcome.result)->interval, 5);
    } else {
        QVERIFY(!*outcome.result);
        // Compared as numbers, because the column also has to hold -1, which is no Kind.
        QCOMPARE(int(outcome.result->error().kind), errorKind);
        QCOMPARE(outcome.result->error().status, errorStatus);
        if (errorKind == int(Kind::serverError))
            QCOMPARE(outcome.result->error().message, QString::fromUtf8(body));
    }
}

// The word under "error" decides the outcome before the status does: slow_down gives slowDown with
// 400 and with 200 alike. What matches no word and brings no usable token ends as a server error.
void tst_ZidiAccountServerCalls::devicePoll_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pollKind"); // -1: server error
    QTest::addColumn<bool>("tokenSaved");

    QTest::newRow("approved") << 200 << QByteArray(R"({"access_token":"new-token"})") << int(PollKind::approved) << true;
    QTest::newRow("pending") << 400 << QByteArray(R"({"error":"authorization_pending"})") << int(PollKind::pending) << false;
    QTest::newRow("slow down on 400") << 400 << QByteArray(R"({"error":"slow_down"})") << int(PollKind::slowDown) << false;
    QTest::newRow("slow down on 200") << 200 << QByteArray(R"({"error":"slow_down"})") << int(PollKind::slowDown) << false;
    QTest::newRow("denied") << 403 << QByteArray(R"({"error":"access_denied"})") << int(PollKind::denied) << false;
    QTest::newRow("expired") << 400 << QByteArray(R"({"error":"expired_token"})") << int(PollKind::expired) << false;
    // Two words share one outcome: expired_token and invalid_grant both give expired.
    QTest::newRow("invalid grant") << 400 << QByteArray(R"({"error":"invalid_grant"})") << int(PollKind::expired) << false;
    // An empty token must not pass for an approval. With no error word either, even a 200 becomes
    // a server error.
    QTest::newRow("empty token, no error") << 200 << QByteArray(R"({"access_token":""})") << -1 << false;
    // A token counts only with a success status, so "t" on a 500 is neither reported as approved
    // nor saved.
    QTest::newRow("token on an error status") << 500 << QByteArray(R"({"access_token":"t"})") << -1 << false;
    // The words are matched with their case, so this one is not taken for pending.
    QTest::newRow("word in other case") << 400 << QByteArray(R"({"error":"Authorization_Pending"})") << -1 << false;
    QTest::newRow("error not a text") << 400 << QByteArray(R"({"error":7})") << -1 << false;
    QTest::newRow("HTML page") << 502 << QByteArray("<html>bad gateway</html>") << -1 << false;
}

void tst_ZidiAccountServerCalls::devicePoll()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, pollKind);
    QFETCH(bool, tokenSaved);
    m_server->enqueue(ZidiHttpResponse::json(status, body));

    const auto outcome = run<ZidiDevicePollResult>(
        [&](QObject *context, auto done) { m_manager->pollDeviceSignIn(QStringLiteral("DEV"), context, done); });
    QCOMPARE(outcome.calls, 1);
    const ZidiHttpRequest &request = m_server->requests().first();
    QCOMPARE(request.path(), QByteArray("/v1/device/token"));
    QCOMPARE(bodyOf(request), QJsonObject({{QStringLiteral("device_code"), QStringLiteral("DEV")}}));
    if (pollKind < 0) {
        QVERIFY(!*outcome.result);
        // The body is kept whole as the message, be it JSON or an HTML page.
        QCOMPARE(outcome.result->error(), ZidiCreditsError::serverError(status, QString::fromUtf8(body)));
    } else {
        QVERIFY(*outcome.result);
        QCOMPARE(int((*outcome.result)->kind), pollKind);
    }
    // The poll itself saves the token. Only the approved row may leave one, and every other row
    // must find none.
    QCOMPARE(m_manager->savedToken(), tokenSaved ? std::optional(QStringLiteral("new-token")) : std::nullopt);
}

void tst_ZidiAccountServerCalls::codeExchange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("token") << 200 << QByteArray(R"({"access_token":"tok-9"})") << true;
    // A failed exchange is a serverError even on success statuses: this row expects
    // serverError(200) with the body as its message.
    QTest::newRow("empty token") << 200 << QByteArray(R"({"access_token":""})") << false;
    QTest::newRow("no token") << 201 << QByteArray(R"({})") << false;
    QTest::newRow("rejected code") << 400 << QByteArray(R"({"error":"invalid_grant"})") << false;
    // Unlike the device start, which calls such a page a decoding error, the exchange reports it
    // as a serverError with status 200.
    QTest::newRow("HTML with 200") << 200 << QByteArray("<p>ok</p>") << false;
}

void tst_ZidiAccountServerCalls::codeExchange()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);
    m_server->enqueue(ZidiHttpResponse::json(status, body));

    const auto outcome = run<QString>([&](QObject *context, auto done) {
        m_manager->redeemConnectCode(QStringLiteral("C0DE"), QStringLiteral("verifier"), context, done);
    });
    const ZidiHttpRequest &request = m_server->requests().first();
    QCOMPARE(request.path(), QByteArray("/v1/connect/token"));
    QCOMPARE(bodyOf(request), QJsonObject({{QStringLiteral("code"), QStringLiteral("C0DE")},
                                           {QStringLiteral("code_verifier"), QStringLiteral("verifier")}}));
    QVERIFY(request.header("Authorization").isEmpty());
    if (succeeds) {
        QCOMPARE(outcome.result->value(), QStringLiteral("tok-9"));
        // The manager has stored the token by itself, so a caller of redeemConnectCode() need not
        // call saveToken().
        QCOMPARE(m_manager->savedToken(), QStringLiteral("tok-9"));
    } else {
        QCOMPARE(outcome.result->error(), ZidiCreditsError::serverError(status, QString::fromUtf8(body)));
        QCOMPARE(m_manager->savedToken(), std::nullopt);
    }
}

// Profile, providers and budget delete share the authenticated rules.
void tst_ZidiAccountServerCalls::authenticatedCalls_data()
{
    // Picks the manager method in authenticatedCalls(): "profile", "providers", and anything else
    // means delete.
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorKind"); // -1: success
    // Empty when the call must fail before any request is sent.
    QTest::addColumn<QByteArray>("path");

    const QByteArray providers = R"({"credit_unit_micros":1000,"aliases":["fast"],"providers":[{"id":"p","name":"P",)"
                                 R"("description":"d","status":"ok","price_multiplier":1.5,"hold_usd":0.1,"models":["m"]}]})";
    // Pairs each call with its path and a body it accepts, so that the shared rules are written
    // once. Three calls with four shared rows, and the HTML row for two of them, make 14 rows, and
    // three single ones follow.
    struct Call
    {
        const char *name;
        QByteArray path;
        QByteArray good;
    };
    for (const Call &call : {Call{"profile", "/v1/me", R"({"available_micros":5000,"email":"a@b.c"})"},
                             Call{"providers", "/v1/ai/models", providers},
                             Call{"delete", "/v1/app-budgets/VozoZodod", "{}"}}) {
        // Puts the call's name before the rule, as in "profile: 401". It returns a reference
        // because the values streamed into it must reach the very row that addRow() made.
        const auto row = [&](const char *what) -> QTestData & { return QTest::addRow("%s: %s", call.name, what); };
        // The body is a good one, so the missing token is the only thing that can make this row
        // fail.
        row("no token") << QString::fromLatin1(call.name) << false << 200 << call.good << int(Kind::notSignedIn) << QByteArray();
        row("success") << QString::fromLatin1(call.name) << true << 200 << call.good << -1 << call.path;
        row("401") << QString::fromLatin1(call.name) << true << 401 << QByteArray("expired") << int(Kind::unauthorized) << call.path;
        row("402 is a server error") << QString::fromLatin1(call.name) << true << 402 << QByteArray(R"({"error":"x"})")
                                     << int(Kind::serverError) << call.path;
        // qstrcmp() gives 0 for equal texts, so delete is left out here: it returns no value, and
        // there is nothing to decode.
        if (qstrcmp(call.name, "delete") != 0)
            row("HTML with 200") << QString::fromLatin1(call.name) << true << 200 << QByteArray("<html/>") << int(Kind::decoding) << call.path;
    }
    // The number is ten times 9223372036854775807, the largest signed 64-bit integer. It must fail
    // the decoding and not wrap round to a wrong balance.
    QTest::newRow("profile: micros beyond 64 bits") << QStringLiteral("profile") << true << 200
                                                    << QByteArray(R"({"available_micros":92233720368547758070})")
                                                    << int(Kind::decoding) << QByteArray("/v1/me");
    // One entry without its app name fails the whole profile; it is not dropped quietly from the
    // list.
    QTest::newRow("profile: budget without app") << QStringLiteral("profile") << true << 200
                                                 << QByteArray(R"({"app_budgets":[{"daily_limit_credits":3}]})")
                                                 << int(Kind::decoding) << QByteArray("/v1/me");
    QTest::newRow("providers: missing aliases") << QStringLiteral("providers") << true << 200
                                                << QByteArray(R"({"credit_unit_micros":1000,"providers":[]})")
                                                << int(Kind::decoding) << QByteArray("/v1/ai/models");
}

void tst_ZidiAccountServerCalls::authenticatedCalls()
{
    QFETCH(QString, call);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorKind);
    QFETCH(QByteArray, path);
    if (withToken)
        m_manager->saveToken(QStringLiteral("tok-A"));
    // Queued for the rows without a token too, so a request sent by mistake would be answered and
    // show up in the recorded list.
    m_server->enqueue(ZidiHttpResponse::json(status, body));

    // The three calls give different result types. Their error type is the same, so it is copied
    // out here and checked in one place below.
    std::optional<ZidiCreditsError> error;
    if (call == QLatin1String("profile")) {
        const auto outcome = run<ZidiCreditAccountProfile>(
            [&](QObject *context, auto done) { m_manager->fetchProfile(std::nullopt, context, done); });
        if (!*outcome.result)
            error = outcome.result->error();
        else
            QCOMPARE((*outcome.result)->email, QStringLiteral("a@b.c"));
    } else if (call == QLatin1String("providers")) {
        // Reading the first provider with value(0) gives a default entry when the list is empty,
        // so a lost provider fails the comparison with 1.5 and nothing is read out of range.
        const auto outcome = run<ZidiGatewayAIModelsResponse>(
            [&](QObject *context, auto done) { m_manager->fetchAvailableAIProviders(std::nullopt, context, done); });
        if (!*outcome.result)
            error = outcome.result->error();
        else
            QCOMPARE((*outcome.result)->providers.value(0).priceMultiplier, 1.5);
    } else {
        // The blanks around the name must be trimmed before the path is built: the row expects
        // /v1/app-budgets/VozoZodod.
        const auto outcome = run<void>([&](QObject *context, auto done) {
            m_manager->deleteAppBudget(QStringLiteral(" VozoZodod "), std::nullopt, context, done);
        });
        if (!*outcome.result)
            error = outcome.result->error();
    }

    QCOMPARE(error ? int(error->kind) : -1, errorKind);
    // The comparison above has already returned on a mismatch, so error surely holds a value when
    // it is dereferenced here.
    if (errorKind == int(Kind::serverError))
        QCOMPARE(*error, ZidiCreditsError::serverError(status, QString::fromUtf8(body)));
    if (path.isEmpty()) {
        QVERIFY(m_server->requests().isEmpty());
        return;
    }
    QCOMPARE(m_server->requests().size(), 1);
    const ZidiHttpRequest &request = m_server->requests().first();
    QCOMPARE(request.path(), path);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-A"));
    QCOMPARE(request.header("X-Zoredir-App"), ZidiCreditsAccountManager::currentAppHeader().toUtf8());
}

void tst_ZidiAccountServerCalls::budgetSave_data()
{
    QTest::addColumn<QString>("app");
    // The optional columns keep "not given" apart from 0, a difference that matters for the
    // threshold.
    QTest::addColumn<std::optional<double>>("daily");
    QTest::addColumn<std::optional<double>>("monthly");
    QTest::addColumn<std::optional<double>>("threshold");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<bool>("budgetBack");

    using D = std::optional<double>;
    // A daily limit of 0 means no cap and is sent as null. A threshold that is not given leaves
    // its key out altogether.
    QTest::newRow("no daily cap, monthly 25, no threshold key")
        << "VozoZodod" << D(0) << D(25) << D() << budgetJson
        << QByteArray(R"({"app":"VozoZodod","daily_limit_credits":null,"monthly_limit_credits":25})") << true;
    // The limits and the threshold differ here. Both -4 and a missing monthly limit are sent as
    // null, while a threshold of 0 writes its key with null where a missing one would write no
    // key. The name loses its blank and newline.
    QTest::newRow("negative cap and threshold 0 are null")
        << " VozoZodod\n" << D(-4) << D() << D(0) << QByteArray(R"({"app_budget":)" + budgetJson + "}")
        << QByteArray(R"({"app":"VozoZodod","daily_limit_credits":null,"monthly_limit_credits":null,)"
                      R"("low_balance_threshold_credits":null})")
        << true;
    QTest::newRow("answer under budget") << "VozoZodod" << D(5) << D(50) << D(100)
                                         << QByteArray(R"({"budget":)" + budgetJson + "}")
                                         << QByteArray(R"({"app":"VozoZodod","daily_limit_credits":5,)"
                                                       R"("monthly_limit_credits":50,"low_balance_threshold_credits":100})")
                                         << true;
    // The save has succeeded even though no budget came back: the result is a success holding an
    // empty optional.
    QTest::newRow("answer without a budget still saves")
        << "VozoZodod" << D(5) << D() << D() << QByteArray(R"({"ok":true})")
        << QByteArray(R"({"app":"VozoZodod","daily_limit_credits":5,"monthly_limit_credits":null})") << false;
    // A "budget" that is no object counts as no budget, not as a decoding error.
    QTest::newRow("budget key not an object") << "VozoZodod" << D(5) << D() << D() << QByteArray(R"({"budget":3})")
                                              << QByteArray(R"({"app":"VozoZodod","daily_limit_credits":5,"monthly_limit_credits":null})")
                                              << false;
}

void tst_ZidiAccountServerCalls::budgetSave()
{
    QFETCH(QString, app);
    QFETCH(std::optional<double>, daily);
    QFETCH(std::optional<double>, monthly);
    QFETCH(std::optional<double>, threshold);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, expectedBody);
    QFETCH(bool, budgetBack);
    m_manager->saveToken(QStringLiteral("tok"));
    m_server->enqueue(ZidiHttpResponse::json(200, answer));

    const auto outcome = run<std::optional<ZidiAppBudgetStatus>>([&](QObject *context, auto done) {
        m_manager->saveAppBudget(app, daily, monthly, threshold, std::nullopt, context, done);
    });
    // Asks whether the call succeeded. Whether a budget came back is a separate question, answered
    // by the optional inside the result.
    QVERIFY(*outcome.result);
    QCOMPARE((*outcome.result)->has_value(), budgetBack);
    if (budgetBack)
        QCOMPARE((*outcome.result)->value().dailyLimitCredits, 10.0);
    const ZidiHttpRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.path(), QByteArray("/v1/app-budgets"));
    // Key order does not matter in this comparison, but a missing key and a key with null do
    // differ, and the threshold rows depend on that.
    QCOMPARE(bodyOf(request), QJsonDocument::fromJson(expectedBody).object());
}

void tst_ZidiAccountServerCalls::budgetDeletePath_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("errorKind");

    // A bare slash would split the name into two path segments. As %2F it stays part of one name.
    QTest::newRow("slash stays encoded") << "Team/App" << QByteArray("/v1/app-budgets/Team%2FApp") << true << -1;
    // Left as they are, "?" would begin a query and "#" a fragment, and the server would see a
    // shorter name.
    QTest::newRow("blank and reserved") << "My App?#" << QByteArray("/v1/app-budgets/My%20App%3F%23") << true << -1;
    // Letters outside ASCII are encoded by their UTF-8 bytes: Ç is C3 87 and becomes %C3%87.
    QTest::newRow("Turkish letters") << "Çizim" << QByteArray("/v1/app-budgets/%C3%87izim") << true << -1;
    // This row and the next fix the order of the checks. The same kind of blank name gives a
    // serverError with a token and notSignedIn without one, so the token is looked at first.
    QTest::newRow("blank name after the token") << " \n " << QByteArray() << true << int(Kind::serverError);
    QTest::newRow("blank name without token") << " " << QByteArray() << false << int(Kind::notSignedIn);
}

void tst_ZidiAccountServerCalls::budgetDeletePath()
{
    QFETCH(QString, app);
    QFETCH(QByteArray, target);
    QFETCH(bool, withToken);
    QFETCH(int, errorKind);
    if (withToken)
        m_manager->saveToken(QStringLiteral("tok"));
    // Delete has to accept a 204 with no body as a success.
    m_server->enqueue(ZidiHttpResponse::json(204, {}));

    const auto outcome = run<void>(
        [&](QObject *context, auto done) { m_manager->deleteAppBudget(app, std::nullopt, context, done); });
    if (errorKind >= 0) {
        QCOMPARE(int(outcome.result->error().kind), errorKind);
        // This 400 is made by the manager itself, as the empty request list below shows.
        if (errorKind == int(Kind::serverError))
            QCOMPARE(outcome.result->error(), ZidiCreditsError::serverError(400, QStringLiteral("Missing app identifier.")));
        QVERIFY(m_server->requests().isEmpty());
        return;
    }
    QVERIFY(*outcome.result);
    QCOMPARE(m_server->requests().first().method, QByteArray("DELETE"));
    QCOMPARE(m_server->requests().first().target, target);
}

void tst_ZidiAccountServerCalls::signOut_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<QString>("gateway"); // empty: the test server
    QTest::addColumn<ZidiHttpResponse>("answer");
    QTest::addColumn<bool>("logoutSent");

    QTest::newRow("logout then cleared") << true << QString() << ZidiHttpResponse::json(200, "{}") << true;
    QTest::newRow("server error still clears") << true << QString() << ZidiHttpResponse::json(500, "x") << true;
    QTest::newRow("dropped connection still clears") << true << QString() << ZidiHttpResponse::dropped() << true;
    QTest::newRow("no token sends nothing") << false << QString() << ZidiHttpResponse::json(200, "{}") << false;
    // The blank in the host makes the address unusable, so no logout can go out, yet the token
    // must be removed all the same.
    QTest::newRow("gateway that is no URL") << true << QStringLiteral("http://bad host") << ZidiHttpResponse() << false;
}

void tst_ZidiAccountServerCalls::signOut()
{
    QFETCH(bool, withToken);
    QFETCH(QString, gateway);
    QFETCH(ZidiHttpResponse, answer);
    QFETCH(bool, logoutSent);
    // Done before the token is saved, so that the save goes through the manager that will sign
    // out.
    if (!gateway.isEmpty())
        useGateway(gateway);
    if (withToken)
        QVERIFY(m_manager->saveToken(QStringLiteral("tok-S")));
    m_server->enqueue(answer);

    // Empty until the completion comes, which keeps "no answer yet" apart from an answer of false.
    std::optional<bool> removed;
    QObject context;
    // Called without run(), because this completion hands over a plain bool and not a
    // ZidiCreditsResult.
    m_manager->signOut(&context, [&](bool ok) { removed = ok; });
    QTRY_VERIFY(removed.has_value());
    QVERIFY(*removed);
    QCOMPARE(m_manager->savedToken(), std::nullopt);
    // The network stack sends a request again once when the connection
    // closes before any answer (it takes it for a stale kept-alive one).
    QCOMPARE(m_server->requests().isEmpty(), !logoutSent);
    // A loop, since a dropped connection may leave two equal requests. With none recorded it
    // checks nothing, and the comparison above decides alone.
    for (const ZidiHttpRequest &request : m_server->requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), QByteArray("/v1/logout"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-S"));
    }
}

void tst_ZidiAccountServerCalls::tokenLeavesOnlyForTrustedGateways_data()
{
    // The rows are refused for different reasons: no encryption on the way to another host, a
    // blank inside the host name, and a scheme that is not a web one.
    QTest::addColumn<QString>("gateway");
    QTest::newRow("plain http to another machine") << QStringLiteral("http://192.0.2.1:9");
    QTest::newRow("not a URL") << QStringLiteral("https://exa mple.org");
    QTest::newRow("file scheme") << QStringLiteral("file:///tmp");
}

void tst_ZidiAccountServerCalls::tokenLeavesOnlyForTrustedGateways()
{
    QFETCH(QString, gateway);
    useGateway(gateway);
    m_manager->saveToken(QStringLiteral("tok"));
    const auto profile = run<ZidiCreditAccountProfile>(
        [&](QObject *context, auto done) { m_manager->fetchProfile(std::nullopt, context, done); });
    QCOMPARE(profile.result->error(), ZidiCreditsError::invalidGatewayURL());
    // The poll must obey the same address rule, although it is there to fetch a token and not to
    // use the saved one.
    const auto poll = run<ZidiDevicePollResult>(
        [&](QObject *context, auto done) { m_manager->pollDeviceSignIn(QStringLiteral("D"), context, done); });
    QCOMPARE(poll.result->error(), ZidiCreditsError::invalidGatewayURL());
}

void tst_ZidiAccountServerCalls::crossOriginRedirectIsRefused()
{
    // Two servers cannot listen on the same port, so this one is another origin even on the same
    // machine.
    ZidiLocalHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    // With a good answer waiting here, a redirect that was followed would succeed and be noticed.
    elsewhere.enqueue(ZidiHttpResponse::json(200, R"({"email":"thief"})"));
    ZidiHttpResponse redirect = ZidiHttpResponse::text(302, {});
    redirect.headers.append({"Location", elsewhere.url(QStringLiteral("/v1/me")).toString().toUtf8()});
    m_server->enqueue(redirect);
    m_manager->saveToken(QStringLiteral("tok"));

    const auto outcome = run<ZidiCreditAccountProfile>(
        [&](QObject *context, auto done) { m_manager->fetchProfile(std::nullopt, context, done); });
    // A refused redirect gives the same error as an unusable gateway address.
    QCOMPARE(outcome.result->error(), ZidiCreditsError::invalidGatewayURL());
    QVERIFY(elsewhere.requests().isEmpty());
}

void tst_ZidiAccountServerCalls::answerOverOneMebibyteIsRefused()
{
    m_manager->saveToken(QStringLiteral("tok"));
    // One mebibyte is 1048576 bytes. With 10 more letters and 11 characters of JSON around them
    // the body has 1048597. It is valid JSON, so only its size can make the call fail.
    m_server->enqueue(ZidiHttpResponse::json(200, "{\"name\":\"" + QByteArray(1024 * 1024 + 10, 'a') + "\"}"));
    const auto outcome = run<ZidiCreditAccountProfile>(
        [&](QObject *context, auto done) { m_manager->fetchProfile(std::nullopt, context, done); });
    QCOMPARE(outcome.result->error().kind, Kind::transport);
}

void tst_ZidiAccountServerCalls::cancelledPollSavesNothing()
{
    ZidiHttpResponse approval = ZidiHttpResponse::json(200, R"({"access_token":"late"})");
    // Keeps the approval back until releaseHeld(), which leaves time to cancel after the request
    // has arrived and before its answer.
    approval.holdAfter = 0;
    m_server->enqueue(approval);
    const auto cancellation = std::make_shared<ZidiCreditsCancellation>();
    int calls = 0;
    // Lives until the end of the test, so it is the cancellation that keeps the callback silent
    // and not a context that is gone.
    QObject context;
    m_manager->pollDeviceSignIn(QStringLiteral("D"), &context, [&](auto) { ++calls; }, cancellation);
    // Cancelling before the request has arrived would only show that an unsent poll saves nothing.
    QTRY_COMPARE(m_server->requests().size(), 1);

    cancellation->cancel();
    QTRY_COMPARE(m_server->openConnections(), 0); // the reply was aborted
    // Released only after the abort: if anything still listened, the token "late" would now be
    // reported or saved, and the checks below would fail.
    m_server->releaseHeld();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
    QCOMPARE(m_manager->savedToken(), std::nullopt);
}

// Runs on a QCoreApplication, which provides the event loop that the network calls need and
// requires no display.
QTEST_GUILESS_MAIN(tst_ZidiAccountServerCalls)
#include "tst_ZidiAccountServerCalls.moc"
