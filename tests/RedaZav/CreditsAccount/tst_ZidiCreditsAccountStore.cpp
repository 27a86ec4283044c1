// The credits store over the real manager and token file, with a local
// server playing the account server and the fake clock driving the device
// sign-in: refresh and its guard, staleness, sign-out, health, the three
// ways to sign in, budgets and portal pages.
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiPKCECrypto.h"
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include "tests/support/ZidiCreditsTestAccount.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiSmallDisk.h"

#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <memory>

#include <csignal>
#include <sys/resource.h>

// Lets a whole server answer be a QTest data column, so the _data functions can hand responses to
// QFETCH by value.
Q_DECLARE_METATYPE(ZidiHttpResponse)

using Health = ZidiCreditsHealthStatus;

namespace {

// Holds exactly one provider, so the size of activeAIProviders() tells a loaded list (1) from a
// cleared one (0).
const QByteArray providersJson = R"({"credit_unit_micros":1000,"aliases":[],"providers":[{"id":"p1","name":"P",)"
                                 R"("description":"d","status":"ok","price_multiplier":1,"hold_usd":0,"models":[]}]})";
// The default account: a positive balance with no budgets or warnings, which health_data expects
// to rate as healthy.
const QByteArray healthyProfile = R"({"available_micros":50000000,"email":"a@b.c"})";

// Builds the answer that starts a device sign-in. Both numbers are in seconds and the addresses go
// into the JSON unescaped, so they must not contain quotes or backslashes. Tests pass out-of-range
// numbers on purpose, to see how the store limits them.
QByteArray deviceStart(qint64 expiresIn, qint64 interval, const QByteArray &complete = "https://portal.example/d?c=U",
                       const QByteArray &plain = "https://portal.example/d")
{
    return R"({"device_code":"DEV","user_code":"ABCD-EFGH","verification_uri":")" + plain
        + R"(","verification_uri_complete":")" + complete + R"(","expires_in":)" + QByteArray::number(expiresIn)
        + R"(,"interval":)" + QByteArray::number(interval) + "}";
}

// The head promises more body than comes before the connection ends.
ZidiHttpResponse cutProfile()
{
    // Sends the 15 bytes of an unfinished JSON object under a Content-Length of 4096. The status
    // is 200, so only the missing bytes tell the client that something went wrong; the tests
    // expect a connection error from it and not a decoding error.
    ZidiHttpResponse cut = ZidiHttpResponse::streamed(200, "application/json", {QByteArray(R"({"available_mic)")}, 0);
    cut.headers.append({QByteArray("Content-Length"), QByteArray("4096")});
    return cut;
}

// The trailing ": " matters: errorMatches() takes it as the sign to compare only the start of the
// text.
const QString unreachable = QStringLiteral("Could not reach the ZezuvadEd account server: ");

// `expected` ending in ": " is the start of a text whose end comes from the
// network stack.
bool errorMatches(const std::optional<QString> &actual, const QString &expected)
{
    // In this mode something must follow the prefix: a message that stops right after "server: "
    // does not match, because the cause would be missing from it.
    if (expected.endsWith(QLatin1String(": ")))
        return actual && actual->startsWith(expected) && actual->size() > expected.size();
    // An empty expected text stands for "no error", so an unset error matches it.
    return actual.value_or(QString()) == expected;
}

// Wraps a device-flow error word in its JSON body: "slow_down" becomes {"error":"slow_down"}. The
// callers choose the HTTP status, which is 400 wherever this is used.
QByteArray pollAnswer(const char *word)
{
    return QByteArray(R"({"error":")") + word + "\"}";
}

} // namespace

// Runs the store against a real manager and a real local HTTP server; only time and the opening of
// pages are faked. QTest calls init() and cleanup() around each data row, so a row starts with a
// fresh account, an empty request log and a signed-out store. Sockets are real and need the event
// loop, hence the many QTRY checks, while timers move only when a test advances the fake clock.
class tst_ZidiCreditsAccountStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void newStoreIsDisconnected();
    void health_data();
    void health();
    void refresh_data();
    void refresh();
    void refreshWhileRefreshingSendsNothing();
    void refreshIfStaleFollowsClockAndTokenFile();
    void signOutWinsOverARunningRefresh();
    void signOutThatCannotRemoveTheToken();
    void deviceSignInOpensOnlyTrustedPages_data();
    void deviceSignInOpensOnlyTrustedPages();
    void devicePollIntervals_data();
    void devicePollIntervals();
    void deviceSignInEndings_data();
    void deviceSignInEndings();
    void deviceDeadline();
    void signOutWhileApprovalIsHeldBack();
    void browserSignInEndToEnd();
    void browserSignInExchangeFails();
    void browserSignInTimesOut();
    void deviceStartSupersedesBrowserSignIn();
    void pastedCode_data();
    void pastedCode();
    void pastedCodeWhileSignedIn_data();
    void pastedCodeWhileSignedIn();
    void signInThatSavesNothing_data();
    void signInThatSavesNothing();
    void liveBalanceFromBeforeSignOutIsDropped();
    void budgetOperationsOneAtATime();
    void budgetSaveFailureReportsAndSkipsRefresh();
    void portalPages_data();
    void portalPages();

private:
    // A store over `manager`, else over the test account's manager.
    std::unique_ptr<ZidiCreditsAccountStore> makeStore(ZidiCreditsAccountManager *manager = nullptr);
    // Routes by path; `/v1/device/token` answers come from m_pollAnswers in order.
    ZidiHttpResponse answer(const ZidiHttpRequest &request);
    // Compares the full path, so a request to "/v1/app-budgets/X" is not counted under
    // "/v1/app-budgets".
    int requestsTo(const QByteArray &path) const;
    void signIn(const QByteArray &profile = healthyProfile);
    // Advances the fake clock by `seconds` and checks that the poll comes
    // only at the end of that wait.
    void expectPollAfter(double seconds);
    // Makes the opener play the browser: it follows the portal's redirect
    // to the loopback address with the code "abc" and the state it was
    // given (and a cookie that is not UTF-8); `page` collects the answer.
    void playBrowser(QTcpSocket &browser, QByteArray &page);
    // A refresh with a token whose profile answer the server holds back.
    void startHeldRefresh();

    // Owns the server and the manager that the two raw pointers below refer to; they are valid
    // only as long as this is.
    std::unique_ptr<ZidiCreditsTestAccount> m_account;
    ZidiLocalHttpServer *m_server = nullptr;
    ZidiCreditsAccountManager *m_manager = nullptr;
    // The store keeps a plain pointer to this clock as its timer source, so the clock has to live
    // longer than the store.
    std::unique_ptr<ZidiFakeClock> m_clock;
    // A manager of a test's own (its token file elsewhere), outliving m_store.
    std::unique_ptr<ZidiCreditsAccountManager> m_ownManager;
    // Declared after everything it points to, so that it is also destroyed first if cleanup() has
    // not reset it.
    std::unique_ptr<ZidiCreditsAccountStore> m_store;
    // Pages the store asked to open, in order. The test openers append here and start no real
    // browser.
    QList<QUrl> m_opened;
    // Answers by path, looked up when a request arrives, so a test may replace one at any time
    // before the request it is meant for.
    QMap<QByteArray, ZidiHttpResponse> m_answers;
    // Used up from the front, one per poll. Once it is empty, further polls hear
    // "authorization_pending", which keeps a device sign-in waiting.
    QList<ZidiHttpResponse> m_pollAnswers;
};

// The order matters: the server must be listening before its handler is set, and the store comes
// last because makeStore() reads both m_manager and m_clock. A failed check here makes QTest skip
// the test function.
void tst_ZidiCreditsAccountStore::init()
{
    m_account = std::make_unique<ZidiCreditsTestAccount>();
    QVERIFY(m_account->listening());
    m_server = &m_account->server;
    m_manager = m_account->manager.get();
    // The handler reads m_answers and m_pollAnswers at request time and does not copy them, so
    // changes made later in a test take effect.
    m_server->setHandler([this](const ZidiHttpRequest &request) { return answer(request); });
    m_clock = std::make_unique<ZidiFakeClock>();
    m_opened.clear();
    m_pollAnswers.clear();
    // Answers under which every flow succeeds, apart from device approval, which stays pending
    // until a test queues a poll answer. The device code lasts 600 s and is polled every 5 s;
    // several tests rely on that 5.
    m_answers = {
        {"/v1/me", ZidiHttpResponse::json(200, healthyProfile)},
        {"/v1/ai/models", ZidiHttpResponse::json(200, providersJson)},
        {"/v1/logout", ZidiHttpResponse::json(200, "{}")},
        {"/v1/device/code", ZidiHttpResponse::json(200, deviceStart(600, 5))},
        {"/v1/connect/token", ZidiHttpResponse::json(200, R"({"access_token":"browser-token"})")},
        {"/v1/app-budgets", ZidiHttpResponse::json(200, "{}")},
    };
    m_store = makeStore();
}

// Tears down users before what they use: the store goes first because it points to a manager, to
// the clock and, through its manager, talks to the server. Resetting the account or clock earlier
// would leave it with dangling pointers.
void tst_ZidiCreditsAccountStore::cleanup()
{
    m_store.reset();
    m_ownManager.reset();
    m_account.reset();
    m_clock.reset();
}

// The store borrows the manager, so the caller keeps it alive. The clock and the opener are set
// before anyone else sees the store, so no flow can start on real timers or open a real page.
std::unique_ptr<ZidiCreditsAccountStore> tst_ZidiCreditsAccountStore::makeStore(ZidiCreditsAccountManager *manager)
{
    auto store = std::make_unique<ZidiCreditsAccountStore>(manager ? manager : m_manager);
    store->setTimerSource(m_clock.get());
    store->setURLOpener([this](const QUrl &url) { m_opened.append(url); });
    return store;
}

ZidiHttpResponse tst_ZidiCreditsAccountStore::answer(const ZidiHttpRequest &request)
{
    // Taking the first element changes the queue, so the same poll request gets a different answer
    // each time, as in a real approval that goes from pending to granted.
    if (request.path() == "/v1/device/token")
        return m_pollAnswers.isEmpty() ? ZidiHttpResponse::json(400, pollAnswer("authorization_pending"))
                                       : m_pollAnswers.takeFirst();
    // Matches by prefix because a deletion puts the app's name into the path; saving and deleting
    // then share one prepared answer.
    if (request.path().startsWith("/v1/app-budgets"))
        return m_answers.value("/v1/app-budgets");
    // A path without an entry gets a 404, so a request to a wrong address shows up as an error in
    // the test and not as an empty success.
    return m_answers.value(request.path(), ZidiHttpResponse::text(404, "unknown"));
}

int tst_ZidiCreditsAccountStore::requestsTo(const QByteArray &path) const
{
    return int(std::count_if(m_server->requests().cbegin(), m_server->requests().cend(),
                             [&](const ZidiHttpRequest &request) { return request.path() == path; }));
}

// Signs in the short way: it writes the token "tok" and lets a refresh find it. This costs one
// request to /v1/me, so tests that call it count from 1, and the given profile stays the server's
// answer for later refreshes.
void tst_ZidiCreditsAccountStore::signIn(const QByteArray &profile)
{
    m_answers["/v1/me"] = ZidiHttpResponse::json(200, profile);
    m_manager->saveToken(QStringLiteral("tok"));
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(m_store->isSignedIn());
}

// Checks that building a store does no work on its own: it sends nothing and claims no sync time
// until someone calls it.
void tst_ZidiCreditsAccountStore::newStoreIsDisconnected()
{
    QCOMPARE(m_store->healthStatus(), Health::disconnected);
    QVERIFY(m_store->budgetWarnings().isEmpty());
    QCOMPARE(m_store->currentAppBudget(), std::nullopt);
    QCOMPARE(m_store->currentAppName(), ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd")));
    QCOMPARE(m_store->lastSyncedAt(), std::nullopt);
    QVERIFY(m_server->requests().isEmpty());
}

// Each row changes one cause at a time. The expected health travels as an int, and the two text
// columns use empty values with a meaning of their own.
void tst_ZidiCreditsAccountStore::health_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("health");
    QTest::addColumn<QString>("currentApp");      // empty: no current-app budget
    QTest::addColumn<QString>("currentAppName");  // empty: this app's name

    // The app's name depends on the running program, so the rows derive it the same way as the
    // store is expected to, with the same fallback.
    const QString self = ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd"));
    const QByteArray upperSelf = self.toUpper().toUtf8();
    // Puts extra members into a current_app_budget for the app "Cur". They must begin with a
    // comma, since they follow the app's name. The balance of 9000000 is positive, so any alert
    // has to come from the budget.
    const auto budget = [](const QByteArray &members) -> QByteArray {
        return QByteArray(R"({"available_micros":9000000,"current_app_budget":{"app":"Cur")") + members + "}}";
    };
    QTest::newRow("healthy") << healthyProfile << int(Health::healthy) << QString() << QString();
    // A balance of 0 is enough for critical, without any budget or warning in the profile.
    QTest::newRow("nothing available") << QByteArray(R"({"available_micros":0})") << int(Health::critical) << QString() << QString();
    QTest::newRow("budget exceeded") << budget(R"(,"exceeded":true)") << int(Health::critical) << "Cur" << "Cur";
    // The severity is compared without regard to case: "CrItIcAl" has to weigh as much as
    // "critical".
    QTest::newRow("critical warning in mixed case")
        << QByteArray(R"({"available_micros":9,"budget_warnings":[{"kind":"k","severity":"CrItIcAl","message":"m"}]})")
        << int(Health::critical) << QString() << QString();
    // With the next row this pins the edge: 0.8 already warns and 0.79 does not.
    QTest::newRow("daily ratio 0.8") << budget(R"(,"daily_ratio":0.8)") << int(Health::warning) << "Cur" << "Cur";
    QTest::newRow("daily ratio 0.79") << budget(R"(,"daily_ratio":0.79)") << int(Health::healthy) << "Cur" << "Cur";
    // No ratio is sent here, so the store has to work it out: 8 / 10 = 0.8, just on the edge,
    // gives a warning.
    QTest::newRow("8 of a cap of 10") << budget(R"(,"daily_limit_credits":10,"spent_today_credits":8)")
                                      << int(Health::warning) << "Cur" << "Cur";
    // With a cap of 0 there is no ratio to form, and 8 / 0 must not end up as an endless ratio
    // that raises a warning.
    QTest::newRow("a cap of 0 never counts") << budget(R"(,"daily_limit_credits":0,"spent_today_credits":8)")
                                             << int(Health::healthy) << "Cur" << "Cur";
    // The monthly cap counts as well as the daily one: 95 / 100 = 0.95. This row lies well inside
    // the range and does not fix where the monthly edge is.
    QTest::newRow("month near its cap") << budget(R"(,"monthly_limit_credits":100,"spent_month_credits":95)")
                                        << int(Health::warning) << "Cur" << "Cur";
    QTest::newRow("near limit flag") << budget(R"(,"near_limit":true)") << int(Health::warning) << "Cur" << "Cur";
    // The flag warns although the balance is still above 0 and there is no budget for the current
    // app.
    QTest::newRow("low balance without budget") << QByteArray(R"({"available_micros":9,"low_balance":true})")
                                                << int(Health::warning) << QString() << QString();
    // Any listed warning lifts the health from healthy to warning, even one of severity "info";
    // only a critical one lifts it further.
    QTest::newRow("non-critical warning alone")
        << QByteArray(R"({"available_micros":9,"budget_warnings":[{"kind":"k","severity":"info","message":"m"}]})")
        << int(Health::warning) << QString() << QString();
    // The expected app is "" and not QString(): an empty but non-null text says that there is a
    // budget whose name is empty. The displayed app name then falls back to this app's own.
    QTest::newRow("current budget with empty app")
        << QByteArray(R"({"available_micros":9,"current_app_budget":{"app":""}})") << int(Health::healthy) << ""
        << QString();
    // Without a current_app_budget the store looks for its own name in app_budgets, ignoring case.
    // The exceeded budget of "Other" must not count, or the result would be critical; the own
    // ratio of 0.9 gives warning. The budget keeps the upper-case spelling, the store's app name
    // does not take it over.
    QTest::newRow("own budget named in other case")
        << QByteArray(R"({"available_micros":9,"app_budgets":[{"app":"Other","exceeded":true},{"app":")" + upperSelf
                      + R"(","daily_ratio":0.9}]})")
        << int(Health::warning) << QString::fromUtf8(upperSelf) << QString();
}

void tst_ZidiCreditsAccountStore::health()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, health);
    QFETCH(QString, currentApp);
    QFETCH(QString, currentAppName);
    signIn(profile);
    QCOMPARE(int(m_store->healthStatus()), health);
    // Both levels set the flag; healthy and disconnected must leave it off.
    QCOMPARE(m_store->hasWarningOrAlert(), health == int(Health::warning) || health == int(Health::critical));
    const std::optional<ZidiAppBudgetStatus> budget = m_store->currentAppBudget();
    // Tests for null and not for empty, so that the row with the empty app name still expects a
    // budget.
    QCOMPARE(budget.has_value(), !currentApp.isNull());
    if (budget)
        QCOMPARE(budget->app, currentApp);
    QCOMPARE(m_store->currentAppName(),
             currentAppName.isEmpty() ? ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd"))
                                      : currentAppName);
}

// One row per outcome of a refresh: what stays, what is cleared and what is reported. The two
// answers are swapped in after the first, successful refresh.
void tst_ZidiCreditsAccountStore::refresh_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<ZidiHttpResponse>("profileAnswer");
    QTest::addColumn<ZidiHttpResponse>("providersAnswer");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("keepsProfile");
    QTest::addColumn<int>("providers");
    QTest::addColumn<bool>("syncedAgain");
    QTest::addColumn<QString>("error");

    const ZidiHttpResponse okProviders = ZidiHttpResponse::json(200, providersJson);
    // Each row starts signed in with one provider, synced at the fake clock's start.
    QTest::newRow("no token") << false << ZidiHttpResponse() << okProviders << false << false << 0 << true << QString();
    // A refused token signs the account out and drops the profile, but the provider list stays at
    // 1 and the sync time does not move.
    QTest::newRow("401") << true << ZidiHttpResponse::json(401, "expired") << okProviders << false << false << 1 << false
                         << ZidiCreditsError::unauthorized().description();
    QTest::newRow("server error keeps the account")
        << true << ZidiHttpResponse::json(500, "down") << okProviders << true << true << 1 << false << "The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.";
    // What the server said stays in the log.
    QTest::newRow("server error with a JSON body")
        << true << ZidiHttpResponse::json(500, R"({"error":"boom"})") << okProviders << true << true << 1 << false
        << "The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.";
    // The cut body is neither a decoding failure nor a reason to sign out; the text after the
    // prefix depends on the network stack, so only the prefix is given.
    QTest::newRow("cut reply is a connection failure")
        << true << cutProfile() << okProviders << true << true << 1 << false << unreachable;
    // The profile counts as synced even if the provider list fails, and the old list of one stays.
    // signedIn is true with keepsProfile false, because the balance changes from 50000000 to 7.
    QTest::newRow("providers fail quietly")
        << true << ZidiHttpResponse::json(200, R"({"available_micros":7})") << ZidiHttpResponse::json(500, "x") << true
        << false << 1 << true << QString();
    // The status is 200, so only the parsing can reject this. A page put in between by a proxy
    // must not wipe the account.
    QTest::newRow("HTML instead of a profile")
        << true << ZidiHttpResponse::json(200, "<html/>") << okProviders << true << true << 1 << false
        << ZidiCreditsError::decoding(QStringLiteral("the answer is not a JSON object")).description();
}

// Signs in, records the state, swaps in the row's answers and refreshes once more, then compares
// the two states.
void tst_ZidiCreditsAccountStore::refresh()
{
    QFETCH(bool, withToken);
    QFETCH(ZidiHttpResponse, profileAnswer);
    QFETCH(ZidiHttpResponse, providersAnswer);
    QFETCH(bool, signedIn);
    QFETCH(bool, keepsProfile);
    QFETCH(int, providers);
    QFETCH(bool, syncedAgain);
    QFETCH(QString, error);
    signIn();
    const std::optional<ZidiCreditAccountProfile> before = m_store->profile();
    const std::optional<QDateTime> syncedBefore = m_store->lastSyncedAt();
    QCOMPARE(m_store->activeAIProviders().size(), 1);
    // Removes the token behind the store's back; the store still believes it is signed in when the
    // refresh begins.
    if (!withToken)
        QVERIFY(m_manager->clearLocalToken());
    m_answers["/v1/me"] = profileAnswer;
    m_answers["/v1/ai/models"] = providersAnswer;

    // Created after the first refresh, so it sees only signals of the second one.
    QSignalSpy synced(m_store.get(), &ZidiCreditsAccountStore::lastSyncedAtChanged);
    bool done = false;
    m_store->refresh([&] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(!m_store->isRefreshing());
    QCOMPARE(m_store->isSignedIn(), signedIn);
    // Three cases: a kept profile must equal the old one, a signed-out store must have none, and a
    // signed-in store with a new profile is not compared here.
    if (keepsProfile)
        QCOMPARE(m_store->profile(), before);
    else if (!signedIn)
        QCOMPARE(m_store->profile(), std::nullopt);
    QCOMPARE(m_store->activeAIProviders().size(), providers);
    // The fake clock stands still in this test, so equal times would not rule out a second sync;
    // the signal is what tells. A refresh without a token also counts as a sync.
    QCOMPARE(synced.size() > 0, syncedAgain);
    if (!syncedAgain)
        QCOMPARE(m_store->lastSyncedAt(), syncedBefore);
    QVERIFY2(errorMatches(m_store->lastError(), error), qPrintable(m_store->lastError().value_or(QString())));
    QCOMPARE(m_manager->savedToken().has_value(), withToken); // a refresh never deletes the token
}

// Returns with the refresh still running: the server has the request but sends nothing until
// releaseHeld(). It waits for exactly one request to /v1/me, so it must not follow signIn(), which
// has already sent one.
void tst_ZidiCreditsAccountStore::startHeldRefresh()
{
    m_manager->saveToken(QStringLiteral("tok"));
    ZidiHttpResponse held = ZidiHttpResponse::json(200, healthyProfile);
    held.holdAfter = 0;
    m_answers["/v1/me"] = held;
    m_store->refresh();
    QTRY_COMPARE(requestsTo("/v1/me"), 1);
}

void tst_ZidiCreditsAccountStore::refreshWhileRefreshingSendsNothing()
{
    startHeldRefresh();
    QSignalSpy changed(m_store.get(), &ZidiCreditsAccountStore::changed);
    bool secondDone = false;
    // The callback of the refused second refresh runs before refresh() returns, so it is checked
    // without waiting. Callers that wait for completion are thus not left hanging, though the
    // first refresh is still under way.
    m_store->refresh([&] { secondDone = true; });
    QVERIFY(secondDone);
    QCOMPARE(changed.size(), 0);
    m_server->releaseHeld();
    QTRY_VERIFY(!m_store->isRefreshing());
    QVERIFY(m_store->isSignedIn());
    QCOMPARE(requestsTo("/v1/me"), 1);
}

// The store refreshes when its data is old enough or when its signed-in state disagrees with the
// token file, whatever the age.
void tst_ZidiCreditsAccountStore::refreshIfStaleFollowsClockAndTokenFile()
{
    signIn();
    m_clock->advance(10);
    // The data is 10 s old with a limit of 30, and the token file agrees, so nothing may start.
    m_store->refreshIfStale(30);
    QVERIFY(!m_store->isRefreshing());
    QCOMPARE(requestsTo("/v1/me"), 1);

    // The token went away behind the store's back.
    QVERIFY(m_manager->clearLocalToken());
    // The data is still only 10 s old; the missing token alone sets off this refresh.
    m_store->refreshIfStale(30);
    QTRY_VERIFY(!m_store->isSignedIn());
    QTRY_VERIFY(!m_store->isRefreshing());

    QVERIFY(m_manager->saveToken(QStringLiteral("tok")));
    m_store->refreshIfStale(30); // disagrees again: signed out with a token
    QTRY_VERIFY(m_store->isSignedIn());
    QTRY_VERIFY(!m_store->isRefreshing());
    // The count is 2: one from signIn() and one after the token came back. The refresh without a
    // token in between asked the server nothing.
    QCOMPARE(requestsTo("/v1/me"), 2);

    m_clock->advance(30); // exactly the age counts as stale
    m_store->refreshIfStale(30);
    QTRY_COMPARE(requestsTo("/v1/me"), 3);
    QTRY_VERIFY(!m_store->isRefreshing());
}

// Covers a profile answer that arrives after the sign-out. Applying it would show an account whose
// token is already gone.
void tst_ZidiCreditsAccountStore::signOutWinsOverARunningRefresh()
{
    startHeldRefresh();

    bool signedOut = false;
    m_store->signOut([&] { signedOut = true; });
    QTRY_VERIFY(signedOut);
    QCOMPARE(requestsTo("/v1/logout"), 1);
    // Only now can the old profile answer go out; the checks below show that it changes nothing.
    m_server->releaseHeld();
    QTRY_VERIFY(!m_store->isRefreshing());
    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(m_store->profile(), std::nullopt);
    QCOMPARE(m_manager->savedToken(), std::nullopt);
}

// Forces the token removal to fail while the rest of the sign-out works. The store must then
// report it, and must not use the token that is still in the file.
void tst_ZidiCreditsAccountStore::signOutThatCannotRemoveTheToken()
{
    signIn();
    // Another gateway's long token keeps the rewritten file over a file size
    // limit that this process gets for the sign-out: the rewrite fails.
    ZidiCreditsAccountManager otherGateway(m_account->accountDirectory(), std::nullopt,
                                           QStringLiteral("https://other.example"));
    // The 8192 characters stay in the shared file when "tok" is taken out, so the rewritten file
    // is far above the limit of 1024 bytes set below.
    QVERIFY(otherGateway.saveToken(QString(8192, u'x')));
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the manager can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool done = false;
    m_store->signOut([&] { done = true; });
    // Waits without a QTRY macro on purpose: a failing macro would return at once and leave the
    // limit and the ignored signal in place for the following tests. The result is checked only
    // after both are restored.
    const bool finished = QTest::qWaitFor([&] { return done; }, 10'000);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(finished);

    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(m_store->lastError(),
             QStringLiteral("Signed out, but the saved ZezuvadEd token could not be removed from its file."));
    QFile file(m_manager->primaryAccountFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"tok\"")); // still on disk ...
    QCOMPARE(m_manager->savedToken(), std::nullopt); // ... but not used again
    bool refreshed = false;
    m_store->refresh([&] { refreshed = true; });
    QTRY_VERIFY(refreshed);
    QVERIFY(!m_store->isSignedIn());
    // Still the single request of signIn(): the refresh after the sign-out treated the store as
    // having no token.
    QCOMPARE(requestsTo("/v1/me"), 1);
    // Saving a token again (a new sign-in) is honoured.
    QVERIFY(m_manager->saveToken(QStringLiteral("tok")));
    QCOMPARE(m_manager->savedToken(), QStringLiteral("tok"));
}

// The store tries the complete address first and the plain one second. It takes https, and http
// only for this machine; the rows cover each way to fall through.
void tst_ZidiCreditsAccountStore::deviceSignInOpensOnlyTrustedPages_data()
{
    QTest::addColumn<QByteArray>("complete");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("opened"); // empty: nothing

    QTest::newRow("complete page") << QByteArray("https://p.example/d?c=U") << QByteArray("https://p.example/d")
                                   << "https://p.example/d?c=U";
    QTest::newRow("plain http falls to the next") << QByteArray("http://p.example/d?c=U") << QByteArray("https://p.example/d")
                                                  << "https://p.example/d";
    QTest::newRow("not a URL falls to the next") << QByteArray("no url") << QByteArray("https://p.example/d")
                                                 << "https://p.example/d";
    // Neither address qualifies, so nothing is opened. The user can still type the code by hand,
    // which is why the test expects the flow to go on.
    QTest::newRow("neither trusted") << QByteArray("javascript:alert(1)") << QByteArray("http://p.example/d") << QString();
    // The loopback address is accepted over http, so the second address, which is no URL at all,
    // is not needed.
    QTest::newRow("http to this machine") << QByteArray("http://127.0.0.1:9/d") << QByteArray("x") << "http://127.0.0.1:9/d";
}

void tst_ZidiCreditsAccountStore::deviceSignInOpensOnlyTrustedPages()
{
    QFETCH(QByteArray, complete);
    QFETCH(QByteArray, plain);
    QFETCH(QString, opened);
    m_answers["/v1/device/code"] = ZidiHttpResponse::json(200, deviceStart(600, 5, complete, plain));
    m_store->startDeviceSignIn();
    QVERIFY(m_store->isSigningIn());
    QTRY_VERIFY(m_store->pendingDeviceSignIn().has_value());
    QCOMPARE(m_store->pendingDeviceSignIn()->userCode, QStringLiteral("ABCD-EFGH"));
    QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    // The one pending timer is the wait before the first poll.
    QCOMPARE(m_clock->pendingCount(), 1); // the flow goes on either way
    // The request that starts the flow is the first one in the log. It names the client with the
    // platform at the end, so the test expects to run on Linux.
    QVERIFY(QJsonDocument::fromJson(m_server->requests().first().body).object().value(QStringLiteral("client")).toString()
                .endsWith(QStringLiteral(" Linux")));
}

// Needs exactly one pending wait. For 5 s it goes to 4.99 s, where no poll may have been sent, and
// then the last 0.01 s, after which one must arrive. Too short and too long waits both fail.
void tst_ZidiCreditsAccountStore::expectPollAfter(double seconds)
{
    const int polls = requestsTo("/v1/device/token");
    QCOMPARE(m_clock->pendingCount(), 1);
    m_clock->advance(seconds - 0.01);
    QCOMPARE(m_clock->pendingCount(), 1);
    QCOMPARE(requestsTo("/v1/device/token"), polls);
    m_clock->advance(0.01);
    QTRY_COMPARE(requestsTo("/v1/device/token"), polls + 1);
}

// Each row has one wait more than it has answers: the last poll gets the default
// "authorization_pending" from answer(). The first wait follows the server's interval, the later
// ones what the answers did to it.
void tst_ZidiCreditsAccountStore::devicePollIntervals_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<double>>("waits");

    QTest::newRow("at least 3 s") << qint64(1) << QStringList{"authorization_pending", "authorization_pending"}
                                  << QList<double>{3, 3, 3};
    QTest::newRow("negative interval") << qint64(-40) << QStringList{"authorization_pending"} << QList<double>{3, 3};
    // Each "slow_down" adds 3 s: 5, 8, 11, 14.
    QTest::newRow("slow down from 5") << qint64(5) << QStringList{"slow_down", "slow_down", "slow_down"}
                                      << QList<double>{5, 8, 11, 14};
    // 19 + 3 would be 22 but stops at 20, and a further "slow_down" leaves it there.
    QTest::newRow("slow down stops at 20") << qint64(19) << QStringList{"slow_down", "slow_down"}
                                           << QList<double>{19, 20, 20};
    // The limit of 20 applies to the increase only. Simply taking the smaller of 33 and 20 would
    // make the store poll faster after being told to slow down.
    QTest::newRow("slow down never shortens a longer interval")
        << qint64(30) << QStringList{"slow_down", "slow_down"} << QList<double>{30, 30, 30};
    // The number fits into 64 bits as seconds but no longer as milliseconds, so it has to be
    // limited to 3600 before any such conversion.
    QTest::newRow("huge interval is clamped") << qint64(9'000'000'000'000'000'000) << QStringList{} << QList<double>{3600};
}

void tst_ZidiCreditsAccountStore::devicePollIntervals()
{
    QFETCH(qint64, interval);
    QFETCH(QStringList, answers);
    QFETCH(QList<double>, waits);
    // The lifetime is huge as well, so the deadline does not end the flow before all waits are
    // measured; it also has to survive the same range problem as the interval.
    m_answers["/v1/device/code"] = ZidiHttpResponse::json(200, deviceStart(9'000'000'000'000'000'000, interval));
    for (const QString &word : answers)
        m_pollAnswers.append(ZidiHttpResponse::json(400, pollAnswer(word.toUtf8().constData())));
    m_store->startDeviceSignIn();
    QTRY_COMPARE(m_clock->pendingCount(), 1);
    for (const double wait : waits) {
        expectPollAfter(wait);
        QTRY_COMPARE(m_clock->pendingCount(), 1); // the answer came and the next wait began
    }
    QVERIFY(m_store->isSigningIn());
    QCOMPARE(m_store->lastError(), std::nullopt);
}

// Every answer other than "authorization_pending" and "slow_down" in these tests ends the flow.
// The 500 row shows that a failing server is reported and not polled again.
void tst_ZidiCreditsAccountStore::deviceSignInEndings_data()
{
    QTest::addColumn<ZidiHttpResponse>("pollAnswer");
    QTest::addColumn<QString>("error"); // empty: signed in
    QTest::newRow("approved") << ZidiHttpResponse::json(200, R"({"access_token":"dev-token"})") << QString();
    QTest::newRow("denied") << ZidiHttpResponse::json(400, pollAnswer("access_denied")) << "Device connection was denied.";
    QTest::newRow("expired") << ZidiHttpResponse::json(400, pollAnswer("expired_token")) << "Device approval code expired.";
    QTest::newRow("unknown answer") << ZidiHttpResponse::json(500, "oops") << "The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.";
}

void tst_ZidiCreditsAccountStore::deviceSignInEndings()
{
    QFETCH(ZidiHttpResponse, pollAnswer);
    QFETCH(QString, error);
    m_pollAnswers.append(pollAnswer);
    m_store->startDeviceSignIn();
    QTRY_COMPARE(m_clock->pendingCount(), 1);
    expectPollAfter(5);
    // Once this is false the outcome is complete: for an approval the token is already saved and
    // the account loaded, since both are checked below without waiting.
    QTRY_VERIFY(!m_store->isSigningIn());
    QCOMPARE(m_store->pendingDeviceSignIn(), std::nullopt);
    // No wait may be left behind, or a finished sign-in would poll again later.
    QCOMPARE(m_clock->pendingCount(), 0);
    QCOMPARE(m_store->lastError().value_or(QString()), error);
    QCOMPARE(m_store->isSignedIn(), error.isEmpty());
    QCOMPARE(m_manager->savedToken(), error.isEmpty() ? std::optional(QStringLiteral("dev-token")) : std::nullopt);
}

void tst_ZidiCreditsAccountStore::deviceDeadline()
{
    // 30 s from the server count as 60, polls every 3 s: the wait that
    // would start at 60 s is not started.
    m_answers["/v1/device/code"] = ZidiHttpResponse::json(200, deviceStart(30, 1));
    m_store->startDeviceSignIn();
    QTRY_COMPARE(m_clock->pendingCount(), 1);
    // 20 polls of 3 s reach exactly 60 s. The twentieth is still sent, but its "pending" answer
    // starts no new wait, so the check for one is left out there.
    for (int poll = 1; poll <= 20; ++poll) {
        expectPollAfter(3);
        if (poll < 20)
            QTRY_COMPARE(m_clock->pendingCount(), 1);
    }
    QTRY_VERIFY(!m_store->isSigningIn());
    QCOMPARE(m_clock->pendingCount(), 0);
    QCOMPARE(m_store->lastError(), QStringLiteral("Device approval code expired."));
}

// The approval has been granted by the server but has not reached the store when the user signs
// out. The late token must be neither saved nor used.
void tst_ZidiCreditsAccountStore::signOutWhileApprovalIsHeldBack()
{
    ZidiHttpResponse approval = ZidiHttpResponse::json(200, R"({"access_token":"too-late"})");
    approval.holdAfter = 0;
    m_pollAnswers.append(approval);
    m_store->startDeviceSignIn();
    QTRY_COMPARE(m_clock->pendingCount(), 1);
    expectPollAfter(5);

    bool signedOut = false;
    m_store->signOut([&] { signedOut = true; });
    // The sign-in ends at once within signOut(), before the logout request is answered.
    QVERIFY(!m_store->isSigningIn());
    QTRY_VERIFY(signedOut);
    m_server->releaseHeld();
    // With all connections closed the held answer can no longer be on its way, and one more pass
    // through the event loop delivers what is queued. Only then does a missing token prove
    // anything.
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(m_manager->savedToken(), std::nullopt);
    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(requestsTo("/v1/me"), 0);
}

// Replaces the opener set by makeStore() but still records the page. The opener refers to the
// socket and to the page text, so both must outlive the sign-in that uses them.
void tst_ZidiCreditsAccountStore::playBrowser(QTcpSocket &browser, QByteArray &page)
{
    m_store->setURLOpener([this, &browser](const QUrl &url) {
        m_opened.append(url);
        const QUrlQuery query(url);
        // The redirect address is percent-encoded inside the query; it has to be fully decoded
        // before its host and port can be read.
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        browser.connectToHost(redirect.host(), quint16(redirect.port()));
        // The socket is still connecting here; QTcpSocket keeps the bytes and sends them once the
        // connection stands. Returning the store's own state is what lets it match the redirect to
        // this sign-in.
        browser.write("GET /?code=abc&state=" + query.queryItemValue(QStringLiteral("state")).toUtf8()
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: \xff\xfe\r\n\r\n");
    });
    // The answer may come in several pieces, so they are appended. The socket is also the context,
    // so the connection ends with it.
    QObject::connect(&browser, &QTcpSocket::readyRead, &browser, [&] { page += browser.readAll(); });
}

void tst_ZidiCreditsAccountStore::browserSignInEndToEnd()
{
    QTcpSocket browser;
    QByteArray page;
    playBrowser(browser, page);
    m_store->startOneClickSignIn();
    QVERIFY(m_store->isSigningIn());
    QTRY_VERIFY(m_store->pendingConnectURL().has_value());
    QTRY_VERIFY(!m_store->isSigningIn());
    QVERIFY(m_store->isSignedIn());
    QCOMPARE(m_store->lastError(), std::nullopt);
    QCOMPARE(m_store->pendingConnectURL(), std::nullopt);
    QCOMPARE(m_manager->savedToken(), QStringLiteral("browser-token"));
    // The store may finish before the page's bytes reach the browser's socket, so these checks
    // wait for it.
    QTRY_VERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
    QTRY_VERIFY(page.contains("ZezuvadEd Account Connected"));

    const QUrl connect = m_opened.value(0);
    QCOMPARE(connect.toString(QUrl::RemoveQuery), QStringLiteral("https://zezuvaded.com/baglan"));
    const QUrlQuery query(connect);
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys.append(item.first);
    // Fixes the order of the keys as well as their names, so a renamed, missing or extra parameter
    // fails too.
    QCOMPARE(keys, (QStringList{"redirect_uri", "code_challenge", "code_challenge_method", "state", "client"}));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    QCOMPARE(query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), ZidiCreditsAccountManager::currentAppHeader());
    const ZidiHttpRequest exchange = m_server->requests().first();
    QCOMPARE(exchange.path(), QByteArray("/v1/connect/token"));
    const QJsonObject body = QJsonDocument::fromJson(exchange.body).object();
    QCOMPARE(body.value(QStringLiteral("code")).toString(), QStringLiteral("abc"));
    // Ties both halves of PKCE together: the page got the SHA-256 of the verifier in Base64URL
    // form, and the exchange sends the verifier itself. If they did not belong together, the
    // server would refuse the code.
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")),
             ZidiPKCECrypto::sha256Base64URL(body.value(QStringLiteral("code_verifier")).toString()));
}

// The redirect arrives correctly but the server refuses the code. Both sides must hear of it: the
// store reports the HTTP status, the browser gets a page with status 400.
void tst_ZidiCreditsAccountStore::browserSignInExchangeFails()
{
    m_answers["/v1/connect/token"] = ZidiHttpResponse::json(400, R"({"error":"invalid_grant"})");
    QTcpSocket browser;
    QByteArray page;
    playBrowser(browser, page);
    m_store->startOneClickSignIn();
    QTRY_VERIFY(!m_store->isSigningIn());
    QCOMPARE(m_store->lastError(), QStringLiteral("The ZezuvadEd account server turned the request down (HTTP 400)."));
    QVERIFY(!m_store->isSignedIn());
    QTRY_VERIFY(page.startsWith("HTTP/1.1 400 Bad Request\r\n"));
    QTRY_VERIFY(page.contains("Connection code expired or invalid"));
    // The listener also closes its side, so the browser is not left loading.
    QTRY_COMPARE(browser.state(), QAbstractSocket::UnconnectedState);
}

// The opener only records the page here, so no redirect ever arrives and just the timeout or a
// cancel can end the sign-in.
void tst_ZidiCreditsAccountStore::browserSignInTimesOut()
{
    m_store->setBrowserSignInTimeout(0);
    m_store->startOneClickSignIn();
    QTRY_VERIFY(!m_store->isSigningIn());
    QCOMPARE(m_store->lastError(), ZidiCreditsError::signInTimedOut().description());

    // Cancelled by the user: no message.
    m_store->setBrowserSignInTimeout(60);
    m_store->startOneClickSignIn();
    QTRY_VERIFY(m_store->pendingConnectURL().has_value());
    // Starting again clears the message of the timed-out attempt.
    QCOMPARE(m_store->lastError(), std::nullopt);
    m_store->cancelPendingSignIn();
    QVERIFY(!m_store->isSigningIn());
    QCOMPARE(m_store->pendingConnectURL(), std::nullopt);
    // Gives a late completion of the cancelled flow the chance to run, so that an error it might
    // set would be seen.
    QCoreApplication::processEvents();
    QCOMPARE(m_store->lastError(), std::nullopt);
}

// Starting one way to sign in ends another one that is running, quietly and without harming the
// new one.
void tst_ZidiCreditsAccountStore::deviceStartSupersedesBrowserSignIn()
{
    m_store->startOneClickSignIn();
    QTRY_VERIFY(m_store->pendingConnectURL().has_value());
    // Read before the device sign-in starts, because that clears the pending address.
    const QUrl redirect(QUrlQuery(*m_store->pendingConnectURL()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));

    m_store->startDeviceSignIn();
    QCOMPARE(m_store->pendingConnectURL(), std::nullopt);
    QVERIFY(m_store->isSigningIn());
    QTRY_VERIFY(m_store->pendingDeviceSignIn().has_value());

    // The browser's listener is gone; the device sign-in goes on unharmed.
    QTcpSocket late;
    // The port may close a little after the switch, so the connection is tried until it fails.
    // abort() returns the socket to its unconnected state before each try. One try can take up to
    // 1 s, hence the longer limit, and the extra parentheses keep the macro from splitting the
    // lambda at its commas.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 late.abort();
                                 late.connectToHost(redirect.host(), quint16(redirect.port()));
                                 return !late.waitForConnected(1000);
                             }()),
                             10'000);
    QVERIFY(m_store->isSigningIn());
    QVERIFY(m_store->pendingDeviceSignIn().has_value());
    QCOMPARE(m_store->lastError(), std::nullopt);
}

void tst_ZidiCreditsAccountStore::pastedCode_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("saved"); // empty: nothing
    QTest::newRow("blanks and line breaks") << " \n\t " << false << QString();
    // Only the surrounding white space goes; the code itself is kept as pasted, with no particular
    // prefix required.
    QTest::newRow("trimmed, any prefix") << "\n  odd-prefix.TOKEN  \r\n" << true << "odd-prefix.TOKEN";
}

void tst_ZidiCreditsAccountStore::pastedCode()
{
    QFETCH(QString, pasted);
    QFETCH(bool, result);
    QFETCH(QString, saved);
    // A device sign-in is running before the paste, so the test can see whether the paste ended
    // it.
    m_store->startDeviceSignIn();
    QTRY_VERIFY(m_store->pendingDeviceSignIn().has_value());

    std::optional<bool> outcome;
    m_store->saveManualToken(pasted, [&](bool ok) { outcome = ok; });
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(*outcome, result);
    QCOMPARE(m_manager->savedToken(), saved.isEmpty() ? std::nullopt : std::optional(saved));
    // A blank paste leaves the running sign-in alone; a code ends it.
    QCOMPARE(m_store->isSigningIn(), !result);
    if (!result)
        QCOMPARE(m_store->lastError(), QStringLiteral("Please paste a valid ZezuvadEd token."));
}

// A pasted code is tried out while another account is connected. The old token and profile may
// only be replaced once the server has accepted the new code.
void tst_ZidiCreditsAccountStore::pastedCodeWhileSignedIn_data()
{
    QTest::addColumn<ZidiHttpResponse>("codeAnswer"); // the server's answer to /v1/me with the pasted code
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("error");
    const ZidiLanguage en(ZidiLanguage::en);
    QTest::newRow("accepted") << ZidiHttpResponse::json(200, R"({"available_micros":7000000,"email":"new@b.c"})")
                              << true << en << QString();
    // The code was refused, not the session: no "session expired" over an
    // account that stays connected.
    QTest::newRow("refused") << ZidiHttpResponse::json(401, R"({"error":"unauthorized"})") << false << en
                             << "The connection code was refused. Your ZezuvadEd account is still connected.";
    QTest::newRow("refused, Turkish") << ZidiHttpResponse::json(401, R"({"error":"unauthorized"})") << false
                                      << ZidiLanguage(ZidiLanguage::tr)
                                      << "Bağlantı kodu reddedildi. ZezuvadEd hesabınız bağlı kalmaya devam ediyor.";
    QTest::newRow("server failing") << ZidiHttpResponse::text(500, "down") << false << en
                                    << "The ZezuvadEd account server is having a problem (HTTP 500). Please try again later.";
    QTest::newRow("cut reply") << cutProfile() << false << en << unreachable;
}

void tst_ZidiCreditsAccountStore::pastedCodeWhileSignedIn()
{
    QFETCH(ZidiHttpResponse, codeAnswer);
    QFETCH(bool, accepted);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, error);
    signIn();
    const ZidiLanguage previousLanguage = ZidiLanguage::current();
    ZidiLanguage::setCurrent(language);
    // The language is shared by the whole process. The guard puts it back even when a failing
    // check leaves the function early.
    const auto restoreLanguage = qScopeGuard([previousLanguage] { ZidiLanguage::setCurrent(previousLanguage); });
    const std::optional<ZidiCreditAccountProfile> oldProfile = m_store->profile();
    QFile tokenFile(m_manager->primaryAccountFile());
    QVERIFY(tokenFile.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so a refused code must leave the file exactly as it was, not merely
    // with the same token.
    const QByteArray savedBefore = tokenFile.readAll();
    tokenFile.close();
    // The server knows the pasted code only by the answer above; the old
    // token keeps its account.
    m_server->setHandler([this, codeAnswer](const ZidiHttpRequest &request) {
        // The header tells the codes apart. The code is pasted with a blank and a line break
        // around it, so this matches only if they were removed before the check with the server.
        if (request.path() == "/v1/me" && request.header("Authorization") == "Bearer new-code")
            return codeAnswer;
        return answer(request);
    });

    std::optional<bool> outcome;
    m_store->saveManualToken(QStringLiteral(" new-code\n"), [&](bool ok) { outcome = ok; });
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(*outcome, accepted);
    QVERIFY(m_store->isSignedIn());
    if (accepted) {
        QCOMPARE(m_manager->savedToken(), QStringLiteral("new-code"));
        QCOMPARE(m_store->profile()->email, QStringLiteral("new@b.c"));
        QCOMPARE(m_store->lastError(), std::nullopt);
        return;
    }
    QCOMPARE(m_manager->savedToken(), QStringLiteral("tok"));
    QVERIFY(tokenFile.open(QIODevice::ReadOnly));
    QCOMPARE(tokenFile.readAll(), savedBefore);
    QCOMPARE(m_store->profile(), oldProfile);
    QVERIFY2(errorMatches(m_store->lastError(), error), qPrintable(m_store->lastError().value_or(QString())));
    // The next refresh still uses the old token and keeps its account.
    bool refreshed = false;
    // Without the "Bearer new-code" header the handler falls back to the default profile, so an
    // unchanged account shows that the refused code left nothing behind in the manager.
    m_store->refresh([&] { refreshed = true; });
    QTRY_VERIFY(refreshed);
    QVERIFY(m_store->isSignedIn());
    QCOMPARE(m_store->profile(), oldProfile);
}

// Every way to sign in meets every obstacle: 3 times 3 gives nine rows. The texts are also the
// keys that the test compares, so both places must change together.
void tst_ZidiCreditsAccountStore::signInThatSavesNothing_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("obstacle");
    for (const char *flow : {"device approval", "browser", "pasted code"}) {
        for (const char *obstacle : {"folder where the file belongs", "read-only data folder", "full disk"})
            QTest::addRow("%s, %s", flow, obstacle) << QString::fromLatin1(flow) << QString::fromLatin1(obstacle);
    }
}

void tst_ZidiCreditsAccountStore::signInThatSavesNothing()
{
    QFETCH(QString, flow);
    QFETCH(QString, obstacle);
    std::optional<ZidiSmallDisk> disk;
    QString directory = m_account->accountDirectory();
    if (obstacle == u"folder where the file belongs") {
        // A folder now has the name of the token file, so no file can be put in its place.
        QVERIFY(QDir().mkpath(directory + QStringLiteral("/account.json")));
    } else {
        disk.emplace(64 * 1024);
        // Mounting needs rights that not every environment gives; such rows are skipped and do not
        // fail.
        if (!disk->isValid())
            QSKIP("this process may not mount a small file system");
        directory = disk->filePath(QStringLiteral("acct"));
        // The folder must exist before the disk is filled or made read-only, since it could not be
        // created afterwards.
        QVERIFY(QDir().mkpath(directory));
        QVERIFY(obstacle == u"full disk" ? disk->fill() : disk->makeReadOnly());
    }
    // Talks to the same local server but keeps its file in the prepared place. It is a member
    // because the store points to it until cleanup().
    m_ownManager = std::make_unique<ZidiCreditsAccountManager>(directory, std::nullopt, m_server->url().toString());
    m_store = makeStore(m_ownManager.get());

    QTcpSocket browser;
    QByteArray page;
    if (flow == u"device approval") {
        m_pollAnswers.append(ZidiHttpResponse::json(200, R"({"access_token":"dev-token"})"));
        m_store->startDeviceSignIn();
        QTRY_COMPARE(m_clock->pendingCount(), 1);
        expectPollAfter(5);
        QTRY_VERIFY(!m_store->isSigningIn());
    } else if (flow == u"browser") {
        playBrowser(browser, page);
        m_store->startOneClickSignIn();
        QTRY_VERIFY(!m_store->isSigningIn());
        // The browser hears that nothing was kept, not that it worked.
        QTRY_VERIFY(page.contains("ZezuvadEd account not saved"));
        QVERIFY(!page.startsWith("HTTP/1.1 200"));
        QVERIFY(!page.contains("Account Connected"));
    } else {
        std::optional<bool> outcome;
        m_store->saveManualToken(QStringLiteral("pasted-token"), [&](bool ok) { outcome = ok; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!*outcome);
    }
    // The message says that the token was not saved, and where.
    QCOMPARE(m_store->lastError(), ZidiCreditsError::tokenNotSaved(m_ownManager->primaryAccountFile()).description());
    QVERIFY(m_store->lastError()->contains(m_ownManager->primaryAccountFile()));
    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(m_ownManager->savedToken(), std::nullopt);
    // A pasted code is only checked (once) before the save that fails; the
    // other flows fetch no profile for a token they could not keep.
    QCOMPARE(requestsTo("/v1/me"), flow == u"pasted code" ? 1 : 0);
}

void tst_ZidiCreditsAccountStore::liveBalanceFromBeforeSignOutIsDropped()
{
    signIn();
    // The number stands for the time of the request. A caller notes it when asking for a balance
    // and hands it back with the answer.
    const quint64 requestedBefore = m_store->signOutGeneration();
    bool signedOut = false;
    m_store->signOut([&] { signedOut = true; });
    QTRY_VERIFY(signedOut);

    // An answer in flight at the sign-out does not connect the account again.
    m_store->applyLiveBillingBalance(7.25, std::nullopt, requestedBefore);
    QVERIFY(!m_store->isSignedIn());
    QCOMPARE(m_store->profile(), std::nullopt);

    // One asked for after it does.
    m_store->applyLiveBillingBalance(7.25, std::nullopt, m_store->signOutGeneration());
    QVERIFY(m_store->isSignedIn());
    // The balance arrives in whole units and is kept in millionths: 7.25 becomes 7250000.
    QCOMPARE(m_store->profile()->availableMicros, 7'250'000);
}

void tst_ZidiCreditsAccountStore::budgetOperationsOneAtATime()
{
    signIn();
    // Holding the answer back keeps the first save running while the other two operations are
    // tried.
    ZidiHttpResponse held = ZidiHttpResponse::json(200, "{}");
    held.holdAfter = 0;
    m_answers["/v1/app-budgets"] = held;

    std::optional<bool> first;
    // A blank app name stands for the current app; the request body is checked for that at the
    // end.
    m_store->saveAppBudget(QStringLiteral("  "), 5, std::nullopt, std::nullopt, [&](bool ok) { first = ok; });
    QVERIFY(m_store->isSavingBudget());
    QTRY_COMPARE(requestsTo("/v1/app-budgets"), 1);
    std::optional<bool> second, removal;
    m_store->saveAppBudget(QStringLiteral("X"), 1, 1, 1, [&](bool ok) { second = ok; });
    m_store->deleteAppBudget(std::nullopt, [&](bool ok) { removal = ok; });
    // Both are refused within the call itself, so no waiting is needed. They are turned down and
    // not queued.
    QCOMPARE(second, false);
    QCOMPARE(removal, false);

    m_server->releaseHeld();
    QTRY_VERIFY(first.has_value());
    QVERIFY(*first);
    QVERIFY(!m_store->isSavingBudget());
    // One from signIn() and one from the reload, which is already done when the callback of the
    // save runs.
    QCOMPARE(requestsTo("/v1/me"), 2); // reloaded after the save
    // The first two requests, 0 and 1, are the profile and the provider list from signIn(), so the
    // save is number 2.
    const QJsonObject body = QJsonDocument::fromJson(m_server->requests().at(2).body).object();
    QCOMPARE(body.value(QStringLiteral("app")).toString(), m_store->currentAppName());
}

void tst_ZidiCreditsAccountStore::budgetSaveFailureReportsAndSkipsRefresh()
{
    signIn();
    m_answers["/v1/app-budgets"] = ZidiHttpResponse::json(500, "no");
    std::optional<bool> removed;
    m_store->deleteAppBudget(QStringLiteral("Team/App"), [&](bool ok) { removed = ok; });
    QTRY_VERIFY(removed.has_value());
    QVERIFY(!*removed);
    QCOMPARE(m_store->lastError(), QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 500). Please try again later."));
    // Still only the request of signIn(): after a failure there is nothing new to load, and a
    // successful refresh could wipe the message.
    QCOMPARE(requestsTo("/v1/me"), 1);
    // The slash in the name is sent as %2F; otherwise "Team/App" would turn into two path segments
    // and name another resource.
    QCOMPARE(m_server->requests().last().target, QByteArray("/v1/app-budgets/Team%2FApp"));
}

void tst_ZidiCreditsAccountStore::portalPages_data()
{
    QTest::addColumn<QByteArray>("profile"); // empty: signed out
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<QString>("topUp");
    QTest::addColumn<QString>("budgets");

    QTest::newRow("built-in, English") << QByteArray() << false << "https://zezuvaded.com/en/credits"
                                       << "https://zezuvaded.com/en/usage";
    QTest::newRow("built-in, Turkish") << QByteArray() << true << "https://zezuvaded.com/kredi"
                                       << "https://zezuvaded.com/kullanim";
    // The slash at the end of the portal address must not be doubled when the page name is added.
    // The profile's own portal takes the same page names as the built-in one.
    QTest::newRow("profile's portal") << QByteArray(R"({"available_micros":1,"portal_url":"https://portal.example/"})")
                                      << true << "https://portal.example/kredi" << "https://portal.example/kullanim";
    // An http portal is passed over without an error, and the built-in pages are used.
    QTest::newRow("plain http portal is not used")
        << QByteArray(R"({"available_micros":1,"portal_url":"http://portal.example"})") << false
        << "https://zezuvaded.com/en/credits" << "https://zezuvaded.com/en/usage";
}

void tst_ZidiCreditsAccountStore::portalPages()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, turkish);
    QFETCH(QString, topUp);
    QFETCH(QString, budgets);
    // Without a profile the store stays signed out; the pages must open all the same.
    if (!profile.isEmpty())
        signIn(profile);
    const ZidiLanguage language(turkish ? ZidiLanguage::tr : ZidiLanguage::en);
    m_store->openTopUpPage(language);
    m_store->openBudgetsPage(language);
    // Comparing the whole list also shows that each call opens exactly one page.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(topUp), QUrl(budgets)}));
}

// Runs under a QCoreApplication: the sockets need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(tst_ZidiCreditsAccountStore)
#include "tst_ZidiCreditsAccountStore.moc"
