// The account server's records: missing and null alike, wrong types and
// out-of-range micros failing (the first key in the profile's order decides),
// the balance update, budgets and warnings, and the live balance in the store.
#include "RedaZav/CreditsAccount/ZidiCreditAccountProfile.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using OptionalReal = std::optional<double>;

// Turns a row's JSON text into the object that fromJson() takes. Text that does not parse, or
// whose top level is not an object, comes out as an empty object, and an empty object decodes
// without error. A typo in a row's JSON therefore shows up as default values, not as a parse
// failure.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Starts from the decoded empty object, so members not set here hold the decoder's defaults, a
// credit unit of 1000 among them. balanceMicros stays 0 although held is set, so a right balance
// after an update shows that it was computed anew. The email is there to show that an update
// carries identity over.
ZidiCreditAccountProfile profileWith(qint64 held, std::optional<double> thresholdCredits = std::nullopt)
{
    ZidiCreditAccountProfile profile = *ZidiCreditAccountProfile::fromJson({});
    profile.heldMicros = held;
    profile.lowBalanceThresholdCredits = thresholdCredits;
    profile.email = QStringLiteral("a@b.test");
    return profile;
}

} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data fills the table
// for the slot of the same name. QFETCH looks columns up by name and type, so both must agree
// between the two.
class tst_ZidiCreditAccountProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectIsAnEmptyAccount();
    void profileDecoding_data();
    void profileDecoding();
    void encodingLeavesAbsentMembersOut();
    void updatingBalance_data();
    void updatingBalance();
    void budgetRatios_data();
    void budgetRatios();
    void warnings();
    void errorTexts();
    void liveBalanceInTheStore_data();
    void liveBalanceInTheStore();
};

void tst_ZidiCreditAccountProfile::emptyObjectIsAnEmptyAccount()
{
    const auto profile = ZidiCreditAccountProfile::fromJson({});
    QVERIFY(profile);
    QCOMPARE(profile->balanceMicros, 0);
    QCOMPARE(profile->availableMicros, 0);
    QCOMPARE(profile->heldMicros, 0);
    // One credit is 1000 micros when the server names no unit. With 1,000,000 micros to the
    // dollar, as the balance rows show, a dollar buys 1000 credits.
    QCOMPARE(profile->creditUnitMicros, 1000);
    QCOMPARE(profile->lowBalance, false);
    QCOMPARE(profile->portalUrl, ZidiCreditsAccountManager::defaultPortalURL());
    // Missing texts and lists stay unset and do not become empty strings or empty lists, so
    // callers can tell "not sent" from "sent empty".
    QVERIFY(!profile->userId && !profile->email && !profile->name && !profile->lowBalanceThresholdCredits);
    QVERIFY(!profile->appBudgets && !profile->currentAppBudget && !profile->budgetWarnings);
}

void tst_ZidiCreditAccountProfile::profileDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    // Otherwise the path of the member that must be blamed. The balance and unit columns of such a
    // row are placeholders that the test never compares.
    QTest::addColumn<QString>("failure"); // empty: decodes
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("unit");

    // No balance is sent, so it is the sum 5000 + 250 = 5250.
    QTest::newRow("balance defaults to available plus held")
        << QByteArray(R"({"available_micros":5000,"held_micros":250})") << QString() << qint64(5250) << qint64(1000);
    // A unit that is sent but not positive is raised to 1. It does not fall back to 1000, which is
    // for a missing or null unit only.
    QTest::newRow("unit 0 becomes 1") << QByteArray(R"({"available_micros":5000,"credit_unit_micros":0})") << QString()
                                      << qint64(5000) << qint64(1);
    QTest::newRow("negative unit becomes 1") << QByteArray(R"({"credit_unit_micros":-7})") << QString() << qint64(0)
                                             << qint64(1);
    // Null counts as missing for numbers and texts alike: the unit is 1000 and the null email is
    // no type error.
    QTest::newRow("null unit is the default") << QByteArray(R"({"credit_unit_micros":null,"email":null})") << QString()
                                              << qint64(0) << qint64(1000);
    // Each amount fits in 64 bits, whose signed maximum is about 9.22e18, but their sum of 1.8e19
    // does not. The derived balance stops at the maximum, since signed overflow is undefined in
    // C++.
    QTest::newRow("sum beyond 64 bits is clamped")
        << QByteArray(R"({"available_micros":9000000000000000000,"held_micros":9000000000000000000})") << QString()
        << std::numeric_limits<qint64>::max() << qint64(1000);
    // A single amount that is out of range is refused, unlike the derived sum above, which is
    // clamped.
    QTest::newRow("micros beyond 64 bits") << QByteArray(R"({"available_micros":99999999999999999999})")
                                           << QStringLiteral("available_micros") << qint64(0) << qint64(0);
    QTest::newRow("fractional micros") << QByteArray(R"({"held_micros":1.5})") << QStringLiteral("held_micros")
                                       << qint64(0) << qint64(0);
    // All three members have the wrong type. The email is blamed although it comes last both in
    // the text and in alphabetical order, so only the decoder's own order of reading can explain
    // the result.
    QTest::newRow("the earlier key decides")
        << QByteArray(R"({"budget_warnings":3,"low_balance":"yes","email":7})") << QStringLiteral("email") << qint64(0)
        << qint64(0);
    // The index counts from 0, so [1] is the second budget, the one without an app. One bad entry
    // fails the whole profile; it is not dropped from the list.
    QTest::newRow("a budget without app fails the profile")
        << QByteArray(R"({"app_budgets":[{"app":"A"},{"daily_limit_credits":3}]})") << QStringLiteral("app_budgets[1].app")
        << qint64(0) << qint64(0);
    QTest::newRow("wrong type inside the current budget")
        << QByteArray(R"({"current_app_budget":{"app":"A","exceeded":"no"}})")
        << QStringLiteral("current_app_budget.exceeded") << qint64(0) << qint64(0);
}

void tst_ZidiCreditAccountProfile::profileDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failure);
    QFETCH(qint64, balance);
    QFETCH(qint64, unit);

    const auto profile = ZidiCreditAccountProfile::fromJson(object(json));
    if (!failure.isEmpty()) {
        QVERIFY(!profile);
        QCOMPARE(profile.error().kind, ZidiCreditsError::Kind::decoding);
        // The colon makes the path match to its end. Without it, an error about a longer path that
        // merely begins with the expected one would pass too.
        QVERIFY2(profile.error().message.startsWith(failure + u':'), qPrintable(profile.error().message));
        return;
    }
    // The conditional asks for error() only when there is no value, so building the message is
    // valid for a decoded profile as well.
    QVERIFY2(profile, qPrintable(profile ? QString() : profile.error().message));
    QCOMPARE(profile->balanceMicros, balance);
    QCOMPARE(profile->creditUnitMicros, unit);
}

void tst_ZidiCreditAccountProfile::encodingLeavesAbsentMembersOut()
{
    // Leaves members out at three levels: the profile itself, an app budget and a warning. The
    // checks below look at one or more absent keys on each level.
    const QByteArray json = R"({"available_micros":7,"app_budgets":[{"app":"A","monthly_limit_credits":5}],
                               "budget_warnings":[{"kind":"k","severity":"s","message":"m"}],"name":"N"})";
    const auto profile = ZidiCreditAccountProfile::fromJson(object(json));
    QVERIFY(profile);
    const QJsonObject encoded = profile->toJson();
    QVERIFY(!encoded.contains("user_id") && !encoded.contains("current_app_budget"));
    QVERIFY(!encoded.value("app_budgets").toArray().first().toObject().contains("daily_limit_credits"));
    QVERIFY(!encoded.value("budget_warnings").toArray().first().toObject().contains("app"));
    const auto again = ZidiCreditAccountProfile::fromJson(encoded);
    QVERIFY(again);
    // Comparing whole profiles also covers the members that decoding filled with defaults: written
    // out and read back, they must give the same values.
    QCOMPARE(*again, *profile);
}

// Dollars are multiplied by 1,000,000 and credits by the unit of 1000 to get micros. The threshold
// is in credits, so it takes the same factor of 1000 before it is compared with the available
// amount.
void tst_ZidiCreditAccountProfile::updatingBalance_data()
{
    QTest::addColumn<OptionalReal>("usd");
    QTest::addColumn<OptionalReal>("credits");
    QTest::addColumn<OptionalReal>("threshold");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("low");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1.5 dollars give 1,500,000 micros, while the 99 credits would give 99,000. The default
    // threshold is 2000 * 1000 = 2,000,000 micros, so the account is low.
    QTest::newRow("dollars win, below the default 2000 credits")
        << OptionalReal(1.5) << OptionalReal(99) << OptionalReal() << qint64(1'500'000) << true;
    QTest::newRow("above a threshold of 1000 credits")
        << OptionalReal(1.5) << OptionalReal() << OptionalReal(1000) << qint64(1'500'000) << false;
    // Nothing is below a threshold of 0, yet an available amount of 0 still counts as low.
    QTest::newRow("negative dollars are 0") << OptionalReal(-3) << OptionalReal() << OptionalReal(0) << qint64(0) << true;
    // NaN is treated as if no dollars had been sent, so 2.5 credits * 1000 give 2500 micros.
    QTest::newRow("NaN dollars: the credits count")
        << OptionalReal(nan) << OptionalReal(2.5) << OptionalReal() << qint64(2500) << true;
    // 0.0000025 dollars are 2.5 micros and become 3; rounding halves to even would give 2. With a
    // threshold of 0, these 3 micros are enough not to be low.
    QTest::newRow("halves away from zero") << OptionalReal(0.0000025) << OptionalReal() << OptionalReal(0) << qint64(3)
                                           << false;
    // The amount is finite but far outside 64 bits. It has to be limited before the conversion,
    // because converting an out-of-range double to an integer is undefined in C++.
    QTest::newRow("beyond 64 bits is clamped") << OptionalReal(1e300) << OptionalReal() << OptionalReal()
                                               << std::numeric_limits<qint64>::max() << false;
}

void tst_ZidiCreditAccountProfile::updatingBalance()
{
    QFETCH(OptionalReal, usd);
    QFETCH(OptionalReal, credits);
    QFETCH(OptionalReal, threshold);
    QFETCH(qint64, available);
    QFETCH(bool, low);

    const ZidiCreditAccountProfile before = profileWith(200, threshold);
    const ZidiCreditAccountProfile after = before.updatingBalance(usd, credits);
    QCOMPARE(after.availableMicros, available);
    QCOMPARE(after.heldMicros, 200);
    // The held 200 are added on top of the new available amount, as in 1,500,000 + 200 =
    // 1,500,200. At the 64-bit maximum the expected sum itself would overflow, so the balance must
    // stay at the maximum there.
    QCOMPARE(after.balanceMicros, available == std::numeric_limits<qint64>::max() ? available : available + 200);
    QCOMPARE(after.lowBalance, low);
    QCOMPARE(after.email, before.email);
    QCOMPARE(after.portalUrl, before.portalUrl);
}

// An empty daily value means that no ratio can be given, which is not the same as a ratio of 0.
void tst_ZidiCreditAccountProfile::budgetRatios_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<OptionalReal>("daily");
    QTest::addColumn<bool>("anyLimit");

    // A limit of 0 counts neither as a limit nor as a divisor, so 3 spent credits do not lead to a
    // division by zero.
    QTest::newRow("cap of 0 is no cap") << QByteArray(R"({"app":"A","daily_limit_credits":0,"spent_today_credits":3})")
                                        << OptionalReal() << false;
    QTest::newRow("spend over the cap") << QByteArray(R"({"app":"A","daily_limit_credits":10,"spent_today_credits":3})")
                                        << OptionalReal(0.3) << true;
    // The spend would give 3 / 10 = 0.3, but a ratio sent by the server takes precedence over the
    // computed one.
    QTest::newRow("the server's ratio as it is")
        << QByteArray(R"({"app":"A","daily_limit_credits":10,"spent_today_credits":3,"daily_ratio":0.9})")
        << OptionalReal(0.9) << true;
    // A monthly limit alone makes hasAnyLimit() true and leaves the daily ratio empty.
    QTest::newRow("monthly cap only") << QByteArray(R"({"app":"A","monthly_limit_credits":5})") << OptionalReal() << true;
}

void tst_ZidiCreditAccountProfile::budgetRatios()
{
    QFETCH(QByteArray, json);
    QFETCH(OptionalReal, daily);
    QFETCH(bool, anyLimit);

    const auto profile = ZidiCreditAccountProfile::fromJson(QJsonObject{{"current_app_budget", object(json)}});
    QVERIFY(profile && profile->currentAppBudget);
    const ZidiAppBudgetStatus budget = *profile->currentAppBudget;
    QCOMPARE(budget.id(), QStringLiteral("A"));
    // Checked first because a failed QCOMPARE leaves the function. Past this line both ratios are
    // present or both are absent, so the dereference below needs to test only one of them.
    QCOMPARE(budget.effectiveDailyRatio().has_value(), daily.has_value());
    if (daily)
        QVERIFY(qFuzzyCompare(*budget.effectiveDailyRatio(), *daily));
    QCOMPARE(budget.hasAnyLimit(), anyLimit);
}

void tst_ZidiCreditAccountProfile::warnings()
{
    const auto profile = ZidiCreditAccountProfile::fromJson(object(
        R"({"budget_warnings":[{"kind":"K","severity":"CRITICAL","message":"M"},{"kind":"K","severity":"urgent","app":"","message":"M"}]})"));
    QVERIFY(profile && profile->budgetWarnings);
    const ZidiBudgetWarning critical = profile->budgetWarnings->at(0);
    const ZidiBudgetWarning other = profile->budgetWarnings->at(1);
    QVERIFY(critical.isCritical());
    QVERIFY(!other.isCritical());
    // The id joins kind, severity, app and message with bars and keeps the severity as the server
    // spelled it. A missing app and an empty one both leave the third part empty, so the two
    // warnings here differ by severity alone.
    QCOMPARE(critical.id(), QStringLiteral("K|CRITICAL||M"));
    QCOMPARE(other.id(), QStringLiteral("K|urgent||M"));
}

void tst_ZidiCreditAccountProfile::errorTexts()
{
    const ZidiLanguage en(ZidiLanguage::en);
    const ZidiLanguage tr(ZidiLanguage::tr);
    const ZidiCreditsError server = ZidiCreditsError::serverError(502, QStringLiteral("M"));
    // A server's failure in plain words, with its status; its answer goes to the log only.
    QCOMPARE(server.description(en),
             QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 502). Please try again later."));
    QCOMPARE(server.description(tr),
             QStringLiteral("ZezuvadEd hesap sunucusunda bir sorun var (HTTP 502). Lütfen daha sonra yeniden deneyin."));
    QCOMPARE(server.logText(),
             QStringLiteral("The ZezuvadEd account server is having a problem (HTTP 502). Please try again later. Answer: M"));
    // A 402 is worded as a refusal, without the advice to try again later that a 502 gets. The
    // JSON answer does not appear in the text.
    QCOMPARE(ZidiCreditsError::serverError(402, QStringLiteral(R"({"error":"x"})")).description(en),
             QStringLiteral("The ZezuvadEd account server turned the request down (HTTP 402)."));
    // Status 0 stands for no HTTP answer at all, so the text names no status.
    QCOMPARE(ZidiCreditsError::serverError(0, QStringLiteral("No HTTP response")).description(tr),
             QStringLiteral("ZezuvadEd hesap sunucusu yanıt vermedi. Lütfen daha sonra yeniden deneyin."));
    // The host goes into the middle of sentences below, so it must be a bare name without scheme
    // or path.
    const QString host = ZidiCreditsAccountManager::portalHost();
    QVERIFY(!host.isEmpty() && !host.contains(u'/'));
    QCOMPARE(ZidiCreditsError::notSignedIn().description(en),
             QStringLiteral("Connect your ") + host + QStringLiteral(" account first to use ZezuvadEd Credits."));
    QCOMPARE(ZidiCreditsError::insufficientCredits(5).description(tr),
             QStringLiteral("ZezuvadEd Krediniz yetersiz. ") + host
                 + QStringLiteral(" üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz."));
}

// These rows go through the store, which must also cope with having no profile yet. The marker -1
// cannot clash with a real result, since negative dollars end up as 0.
void tst_ZidiCreditAccountProfile::liveBalanceInTheStore_data()
{
    QTest::addColumn<bool>("hasProfile");
    QTest::addColumn<OptionalReal>("usd");
    QTest::addColumn<OptionalReal>("credits");
    QTest::addColumn<qint64>("available"); // -1: nothing changes
    QTest::addColumn<bool>("low");

    const double inf = std::numeric_limits<double>::infinity();
    // 1500.4 credits * 1000 = 1,500,400 micros, below the 2,000,000 of the default threshold.
    QTest::newRow("no profile, credits only") << false << OptionalReal() << OptionalReal(1500.4) << qint64(1'500'400) << true;
    // Two dollars are exactly the default threshold of 2,000,000 micros. Being low takes less than
    // that, so equality is not low.
    QTest::newRow("no profile, two dollars is not low") << false << OptionalReal(2) << OptionalReal() << qint64(2'000'000)
                                                        << false;
    // Infinity is ignored like NaN, and without credits nothing usable remains. The store must
    // then leave the profile as it is and not set it to 0.
    QTest::newRow("non-finite dollars alone change nothing") << false << OptionalReal(inf) << OptionalReal() << qint64(-1)
                                                             << false;
    QTest::newRow("a profile keeps who it is") << true << OptionalReal(3) << OptionalReal() << qint64(3'000'000) << false;
}

void tst_ZidiCreditAccountProfile::liveBalanceInTheStore()
{
    QFETCH(bool, hasProfile);
    QFETCH(OptionalReal, usd);
    QFETCH(OptionalReal, credits);
    QFETCH(qint64, available);
    QFETCH(bool, low);

    // The store is given a pointer to the manager, so the manager is declared first and is
    // destroyed last. The directory argument keeps the test away from an account file on the
    // machine.
    ZidiCreditsAccountManager manager(QStringLiteral("/nonexistent"));
    ZidiCreditsAccountStore store(&manager);
    // The first live balance creates the profile. It is applied before the spies exist, so its
    // signals are not counted below.
    if (hasProfile)
        store.applyLiveBillingBalance(1, std::nullopt);
    const std::optional<ZidiCreditAccountProfile> before = store.profile();
    QSignalSpy profileChanged(&store, &ZidiCreditsAccountStore::profileChanged);
    QSignalSpy synced(&store, &ZidiCreditsAccountStore::lastSyncedAtChanged);

    store.applyLiveBillingBalance(usd, credits);
    if (available < 0) {
        // An ignored update must not look like a sync either: no signal is sent and the profile
        // equals the copy taken before the call.
        QCOMPARE(profileChanged.size(), 0);
        QCOMPARE(synced.size(), 0);
        QCOMPARE(store.profile(), before);
        return;
    }
    QVERIFY(store.profile());
    QCOMPARE(store.profile()->availableMicros, available);
    QCOMPARE(store.profile()->creditUnitMicros, 1000);
    QCOMPARE(store.profile()->lowBalance, low);
    // A live balance alone makes the store count as signed in, even when it held no profile
    // before.
    QVERIFY(store.isSignedIn());
    QVERIFY(store.lastSyncedAt());
    // Several members change in one update, but listeners hear of it once.
    QCOMPARE(profileChanged.size(), 1);
}

// Runs under QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ZidiCreditAccountProfile)
#include "tst_ZidiCreditAccountProfile.moc"
