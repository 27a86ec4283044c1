/*
 * Keeps the account state that an interface can watch (signed in or not, profile, provider list,
 * running sign-in, last error) and drives the manager's asynchronous calls that change it. A
 * successful sign-in, an accepted manual token and a successful budget change all end in
 * refresh(), which reads the profile and then the providers. Answers can arrive late, so callbacks
 * compare a captured number with the current one: m_signInGeneration tells sign-in attempts apart,
 * m_accountGeneration moves on at sign-out. The state has no lock and belongs to the store's
 * thread, where the manager delivers its completions because the store is passed as their context.
 */
#include "ZidiCreditsAccountStore.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// The device sign-in's limits. Server values are clamped first, so that no
// deadline arithmetic overflows whatever the server sends.
constexpr qint64 minimumDeviceWindowSeconds = 60;
// Longest life granted to a device code: an expiresIn of 1,000,000 is cut to 86,400, while one of
// 0 is raised to 60.
constexpr qint64 maximumDeviceWindowSeconds = 24 * 60 * 60;
// Keeps a server interval of 0 or below from turning the polling into a tight loop.
constexpr qint64 minimumPollSeconds = 3;
constexpr qint64 maximumPollSeconds = 60 * 60;
// Starting at 5 seconds, repeated slow-down answers give 8, 11, 14, 17, 20 and then stay at 20.
constexpr qint64 slowDownStepSeconds = 3;
// Limits only what slow-down answers add: 19 becomes 20 instead of 22, but an interval of 45 stays
// 45.
constexpr qint64 slowDownCeilingSeconds = 20;

// Makes NaN and the infinities count as an absent amount, so they never reach the balance
// arithmetic.
std::optional<double> finiteOrNothing(std::optional<double> value)
{
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// An account known only from a chat answer's balance.
ZidiCreditAccountProfile minimalProfile(std::optional<double> availableUSD, std::optional<double> creditsAvailable)
{
    // At least one amount must be set, since the credits are dereferenced unchecked when the
    // dollars are absent. Dollars win when both are given. The scales make a dollar 1,000,000
    // micros and a credit 1,000, so 1.5 dollars and 1,500 credits both stand for 1,500,000.
    const qint64 micros = availableUSD ? ZidiMicros::fromAmount(*availableUSD, 1'000'000.0)
                                       : ZidiMicros::fromAmount(*creditsAvailable, 1000.0);
    ZidiCreditAccountProfile profile;
    profile.balanceMicros = micros;
    profile.availableMicros = micros;
    profile.creditUnitMicros = 1000;
    // Without a server verdict the limit is fixed at two dollars: 1,999,999 micros is low,
    // 2,000,000 is not.
    profile.lowBalance = micros < 2'000'000;
    profile.portalUrl = ZidiCreditsAccountManager::defaultPortalURL();
    return profile;
}

// One source for the name used in the device sign-in, the log and the budget lookup, so that the
// three agree.
QString thisAppName()
{
    return ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd"));
}

// The day or the month at 80 % of its cap or more.
bool nearCap(std::optional<double> ratio, std::optional<double> limit, double spent)
{
    // A ratio that is present decides alone, even when the limit and the spending would say
    // otherwise.
    if (ratio)
        return *ratio >= 0.8;
    // The test for a limit above 0 also guards the division. With a limit of 50, spending 40 gives
    // 0.8 and counts as near; without a limit the answer is false.
    return limit && *limit > 0 && spent / *limit >= 0.8;
}

// Used both when the local deadline passes and when the server reports the code expired, so the
// user reads the same text.
QString expiredMessage()
{
    return zidiText(QStringLiteral("Device approval code expired."), QStringLiteral("Onay kodunun süresi doldu."));
}

// A function-local static is built on first use, so the opener can be set from other static
// initialisers too. It starts empty, and openURL() then opens nothing.
ZidiCreditsAccountStore::URLOpener &defaultOpener()
{
    static ZidiCreditsAccountStore::URLOpener opener;
    return opener;
}

} // namespace

// State of one sign-in attempt, owned by m_signIn. Callbacks capture the generation rather than a
// pointer to this struct, because the attempt may be replaced or finished before they run.
struct ZidiCreditsAccountStore::SignIn
{
    quint64 generation = 0;
    // Shared with the manager's calls, so the cancelled flag outlives this struct when the attempt
    // is dropped right after cancelling.
    ZidiCreditsCancellationPtr cancellation = std::make_shared<ZidiCreditsCancellation>();
    // Device sign-in only.
    ZidiTimerHandle sleep;
    QString deviceCode;
    // A reading of the timer source's monotonic clock, not a time of day, so setting the system
    // clock does not move it.
    double deadline = 0;
    qint64 interval = minimumPollSeconds;
};

// The manager is neither owned nor checked for null; it must be valid for as long as the store
// makes calls.
ZidiCreditsAccountStore::ZidiCreditsAccountStore(ZidiCreditsAccountManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_timerSource(&ZidiTimerSource::system())
{
}

// Destroying the context already silences the completion, but the work itself could still save a
// token; cancelling prevents that.
ZidiCreditsAccountStore::~ZidiCreditsAccountStore()
{
    if (m_signIn)
        m_signIn->cancellation->cancel();
}

ZidiCreditsAccountStore *ZidiCreditsAccountStore::shared()
{
    // Static initialisation runs the lambda once even when several threads arrive together. The
    // store is never deleted.
    static ZidiCreditsAccountStore *const instance = [] {
        auto *store = new ZidiCreditsAccountStore(ZidiCreditsAccountManager::shared());
        // The first caller may be on any thread, and the store starts out belonging to it. An
        // object can be pushed only from its own thread, so the move happens here, before anyone
        // else sees the store. Without an application object it stays where it was created.
        if (QCoreApplication::instance())
            store->moveToThread(QCoreApplication::instance()->thread());
        return store;
    }();
    return instance;
}

// An empty opener makes the store fall back to the default one.
void ZidiCreditsAccountStore::setURLOpener(URLOpener opener)
{
    m_urlOpener = std::move(opener);
}

// Reaches existing stores as well, because openURL() looks the default up at each call.
void ZidiCreditsAccountStore::setDefaultURLOpener(URLOpener opener)
{
    defaultOpener() = std::move(opener);
}

// Portal pages and addresses sent by the server all pass this policy check. True means that the
// opener was called, not that a page appeared.
bool ZidiCreditsAccountStore::openURL(const QUrl &url) const
{
    const URLOpener &opener = m_urlOpener ? m_urlOpener : defaultOpener();
    if (!opener || !ZidiUrlPolicy::isHttpsOrLoopback(url))
        return false;
    opener(url);
    return true;
}

// Null restores the system source. Swap it before the first sync or sign-in: stored sync times and
// deadlines are readings of the earlier clock and cannot be compared with another one.
void ZidiCreditsAccountStore::setTimerSource(ZidiTimerSource *timerSource)
{
    m_timerSource = timerSource ? timerSource : &ZidiTimerSource::system();
}

QString ZidiCreditsAccountStore::currentAppName() const
{
    // The server's own spelling of the name is preferred, so a budget saved without an explicit
    // name goes to the entry the server reported.
    if (m_profile && m_profile->currentAppBudget && !m_profile->currentAppBudget->app.isEmpty())
        return m_profile->currentAppBudget->app;
    return thisAppName();
}

std::optional<ZidiAppBudgetStatus> ZidiCreditsAccountStore::currentAppBudget() const
{
    if (!m_profile)
        return std::nullopt;
    // The entry the server singled out for this app wins over a search in the full list.
    if (m_profile->currentAppBudget)
        return m_profile->currentAppBudget;
    if (!m_profile->appBudgets)
        return std::nullopt;
    const QString name = thisAppName();
    const auto found = std::find_if(m_profile->appBudgets->cbegin(), m_profile->appBudgets->cend(),
                                    [&](const ZidiAppBudgetStatus &budget) {
                                        // Case is ignored, so an entry named "zezuvaded" still
                                        // matches "ZezuvadEd".
                                        return budget.app.compare(name, Qt::CaseInsensitive) == 0;
                                    });
    if (found == m_profile->appBudgets->cend())
        return std::nullopt;
    return *found;
}

QList<ZidiBudgetWarning> ZidiCreditsAccountStore::budgetWarnings() const
{
    if (!m_profile || !m_profile->budgetWarnings)
        return {};
    return *m_profile->budgetWarnings;
}

// Tests run from worst to mildest and the first match decides, so a critical cause must stay above
// the warning ones. An exhausted balance is critical even when no budget is set.
ZidiCreditsHealthStatus ZidiCreditsAccountStore::healthStatus() const
{
    if (!m_isSignedIn || !m_profile)
        return ZidiCreditsHealthStatus::disconnected;
    if (m_profile->availableMicros <= 0)
        return ZidiCreditsHealthStatus::critical;
    const std::optional<ZidiAppBudgetStatus> budget = currentAppBudget();
    if (budget && budget->exceeded)
        return ZidiCreditsHealthStatus::critical;
    const QList<ZidiBudgetWarning> warnings = budgetWarnings();
    // One critical warning is enough; the others are weighed in the last line, where a list that
    // is not empty still rules out healthy.
    if (std::any_of(warnings.cbegin(), warnings.cend(), [](const ZidiBudgetWarning &w) { return w.isCritical(); }))
        return ZidiCreditsHealthStatus::critical;
    if (budget) {
        if (nearCap(budget->dailyRatio, budget->dailyLimitCredits, budget->spentTodayCredits) || budget->nearLimit
            || m_profile->lowBalance
            || nearCap(budget->monthlyRatio, budget->monthlyLimitCredits, budget->spentMonthCredits))
            return ZidiCreditsHealthStatus::warning;
    } else if (m_profile->lowBalance) {
        // Without a budget for this app there are no caps to compare, which leaves the low-balance
        // flag.
        return ZidiCreditsHealthStatus::warning;
    }
    return warnings.isEmpty() ? ZidiCreditsHealthStatus::healthy : ZidiCreditsHealthStatus::warning;
}

bool ZidiCreditsAccountStore::hasWarningOrAlert() const
{
    const ZidiCreditsHealthStatus health = healthStatus();
    // Disconnected is deliberately not an alert: there is no account to warn about.
    return health == ZidiCreditsHealthStatus::warning || health == ZidiCreditsHealthStatus::critical;
}

QString ZidiCreditsAccountStore::portalBase() const
{
    // Strict parsing turns a malformed address into an invalid URL instead of repairing it, and
    // the built-in portal is used then. The check and the returned text both use the trimmed form.
    if (m_profile && ZidiUrlPolicy::isHttpsOrLoopback(QUrl(m_profile->portalUrl.trimmed(), QUrl::StrictMode)))
        return m_profile->portalUrl.trimmed();
    return ZidiCreditsAccountManager::defaultPortalURL();
}

// ---- refresh and sign-out -------------------------------------------------

void ZidiCreditsAccountStore::refresh(std::function<void()> done)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The flag falls before `done` runs, so `done` may start another refresh without being turned
    // away.
    auto finish = [this, done] {
        setRefreshing(false);
        if (done)
            done();
    };
    // A call during a running refresh sends nothing and does not wait: its `done` runs at once,
    // while the state may still be the old one.
    if (m_isRefreshing) {
        if (done)
            done();
        return;
    }
    setRefreshing(true);
    const quint64 generation = m_accountGeneration;
    // No token means signed out, which is settled without a request. clearAccount() marks this as
    // synced, so refreshIfStale() does not repeat it before the age limit.
    if (!m_manager->savedToken()) {
        clearAccount();
        setLastError(std::nullopt);
        finish();
        return;
    }
    m_manager->fetchProfile(std::nullopt, this, [this, generation, finish](ZidiCreditsResult<ZidiCreditAccountProfile> profile) {
        // Signed out meanwhile: this answer belongs to the old account.
        if (generation != m_accountGeneration) {
            finish();
            return;
        }
        if (!profile) {
            // Only a refused token drops the account. After a network or decoding failure the last
            // known profile stays visible next to the error.
            if (profile.error().kind == ZidiCreditsError::Kind::unauthorized) {
                setSignedIn(false);
                setProfile(std::nullopt);
            }
            reportFailure(profile.error());
            finish();
            return;
        }
        // The profile is set before the signed-in flag, so whoever reacts to that flag already
        // finds the profile.
        setProfile(*profile);
        setSignedIn(true);
        markSynced();
        setLastError(std::nullopt);
        // The provider list is secondary: if it fails, the earlier list stays and no error is
        // shown. The refresh counts as running until this second answer is in.
        m_manager->fetchAvailableAIProviders(
            std::nullopt, this, [this, generation, finish](ZidiCreditsResult<ZidiGatewayAIModelsResponse> providers) {
                if (providers && generation == m_accountGeneration)
                    setActiveAIProviders(providers->providers);
                finish();
            });
    });
}

void ZidiCreditsAccountStore::refreshIfStale(double maxAgeSeconds)
{
    if (m_isRefreshing)
        return;
    // Refreshes when nothing was synced yet or the age is reached: with a limit of 300, a sync 300
    // seconds ago is stale and one 299 seconds ago is not.
    if (!m_lastSyncedMonotonic || m_timerSource->monotonicSeconds() - *m_lastSyncedMonotonic >= maxAgeSeconds) {
        refresh();
        return;
    }
    // Another app of the suite may have signed in or out through the shared token file, so a
    // mismatch refreshes even fresh data.
    if (m_manager->savedToken().has_value() != m_isSignedIn)
        refresh();
}

void ZidiCreditsAccountStore::signOut(std::function<void()> done)
{
    // Comes first, so that an approval arriving during the sign-out cannot save a new token.
    cancelPendingSignIn();
    // Makes answers already in flight stale at once. From 4 the number goes to 5 here and to 6 in
    // the completion, so a refresh begun in between holds 5 and is dropped too.
    ++m_accountGeneration;
    m_manager->signOut(this, [this, done](bool tokenRemoved) {
        // A refresh that read the token before it was removed is stale too.
        ++m_accountGeneration;
        // The account is cleared even when the file kept the token, because the manager no longer
        // hands that token out.
        clearAccount();
        if (tokenRemoved) {
            setLastError(std::nullopt);
        } else {
            const QString message =
                zidiText(QStringLiteral("Signed out, but the saved ZezuvadEd token could not be removed from its file."),
                         QStringLiteral("Oturum kapatıldı, ancak kayıtlı ZezuvadEd jetonu dosyasından silinemedi."));
            ZidiAppLogger::shared(thisAppName()).error(message, QStringLiteral("credits"));
            setLastError(message);
        }
        if (done)
            done();
    });
}

void ZidiCreditsAccountStore::reportFailure(const ZidiCreditsError &error)
{
    // The log keeps what the server said; the user reads it in plain words.
    if (error.kind == ZidiCreditsError::Kind::serverError || error.kind == ZidiCreditsError::Kind::transport
        || error.kind == ZidiCreditsError::Kind::decoding)
        ZidiAppLogger::shared(thisAppName()).error(error.logText(), QStringLiteral("credits"));
    setLastError(error.description());
}

// Knowing that there is no account is also a result, hence the sync mark at the end.
void ZidiCreditsAccountStore::clearAccount()
{
    setSignedIn(false);
    setProfile(std::nullopt);
    setActiveAIProviders({});
    markSynced();
}

void ZidiCreditsAccountStore::markSynced()
{
    // The monotonic reading measures age and survives clock changes; the UTC time beside it is a
    // date that can be shown. Unlike the setters, this signals on each call.
    m_lastSyncedMonotonic = m_timerSource->monotonicSeconds();
    m_lastSyncedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT lastSyncedAtChanged();
    Q_EMIT changed();
}

// ---- sign-in ---------------------------------------------------------------

quint64 ZidiCreditsAccountStore::beginSignIn()
{
    // Only one attempt exists at a time: an earlier one is cancelled before its state is replaced.
    // The returned number is what the callbacks must capture.
    cancelPendingSignIn();
    m_signIn = std::make_unique<SignIn>();
    m_signIn->generation = ++m_signInGeneration;
    setSigningIn(true);
    setLastError(std::nullopt);
    return m_signIn->generation;
}

bool ZidiCreditsAccountStore::isCurrentSignIn(quint64 generation) const
{
    // Also false once the attempt has ended. Callbacks ask this before they dereference m_signIn,
    // which may be null by then.
    return m_signIn && m_signIn->generation == generation;
}

void ZidiCreditsAccountStore::finishSignIn(quint64 generation)
{
    // A superseded sign-in leaves the newer one's state alone.
    if (!isCurrentSignIn(generation))
        return;
    // Nothing is cancelled here, unlike in cancelPendingSignIn(), because the attempt's work is
    // already over.
    m_signIn.reset();
    setSigningIn(false);
    setPendingConnectURL(std::nullopt);
    setPendingDeviceSignIn(std::nullopt);
}

void ZidiCreditsAccountStore::cancelPendingSignIn()
{
    if (m_signIn) {
        // Aborts what is in flight; the manager then saves nothing for it.
        m_signIn->cancellation->cancel();
        m_signIn.reset();
    }
    // These run even without an attempt; the setters stay silent when nothing changes.
    setSigningIn(false);
    setPendingConnectURL(std::nullopt);
    setPendingDeviceSignIn(std::nullopt);
}

void ZidiCreditsAccountStore::startOneClickSignIn()
{
    const quint64 generation = beginSignIn();
    // The `false` turns off the manager's refresh of the shared store, since this store refreshes
    // itself once the token arrives.
    m_manager->startOneClickSignIn(
        portalBase(), m_browserSignInTimeout, [this](const QUrl &url) { openURL(url); }, false,
        [this, generation](const QUrl &url) {
            if (isCurrentSignIn(generation))
                setPendingConnectURL(url);
        },
        this,
        [this, generation](ZidiCreditsResult<QString> token) {
            if (!isCurrentSignIn(generation))
                return;
            if (token) {
                // The manager saved the token before delivering it, so refresh() finds it. The
                // sign-in counts as running until the profile is loaded.
                refresh([this, generation] { finishSignIn(generation); });
                return;
            }
            // A cancelled sign-in is not a failure to the user, so it ends without a message or a
            // log entry.
            if (token.error().kind != ZidiCreditsError::Kind::signInCancelled)
                reportFailure(token.error());
            finishSignIn(generation);
        },
        m_signIn->cancellation);
}

void ZidiCreditsAccountStore::startDeviceSignIn()
{
    const quint64 generation = beginSignIn();
    m_manager->startDeviceSignIn(
        thisAppName(), this,
        [this, generation](ZidiCreditsResult<ZidiDeviceSignInStart> start) {
            if (!isCurrentSignIn(generation))
                return;
            if (!start) {
                reportFailure(start.error());
                finishSignIn(generation);
                return;
            }
            setPendingDeviceSignIn(*start);
            // The server's page opens only when it is a trusted address;
            // the code is shown either way.
            for (const QString &candidate : {start->verificationURIComplete, start->verificationURI}) {
                const QUrl url(candidate.trimmed(), QUrl::StrictMode);
                // The first address that openURL() accepts ends the loop, so at most one page
                // opens; a refused one lets the next be tried.
                if (url.isValid() && !url.scheme().isEmpty() && openURL(url))
                    break;
            }
            m_signIn->deviceCode = start->deviceCode;
            // With the clock at 1,000 and an expiresIn of 600, the deadline is 1,600.
            m_signIn->deadline = m_timerSource->monotonicSeconds()
                + double(std::clamp(start->expiresIn, minimumDeviceWindowSeconds, maximumDeviceWindowSeconds));
            m_signIn->interval = std::clamp(start->interval, minimumPollSeconds, maximumPollSeconds);
            // The first poll goes out after one full interval, not at once.
            scheduleDevicePoll(generation);
        },
        m_signIn->cancellation);
}

void ZidiCreditsAccountStore::scheduleDevicePoll(quint64 generation)
{
    // The deadline is checked before a wait, not after it: with 2 seconds left and an interval of
    // 5, one last poll still goes out 3 seconds past it.
    if (m_timerSource->monotonicSeconds() >= m_signIn->deadline) {
        setLastError(expiredMessage());
        finishSignIn(generation);
        return;
    }
    // A new wait is armed only after the previous answer, so polls do not overlap. The check
    // inside covers a timer that fires after the attempt was replaced.
    m_signIn->sleep = m_timerSource->schedule(double(m_signIn->interval), this, [this, generation] {
        if (isCurrentSignIn(generation))
            pollDevice(generation);
    });
}

void ZidiCreditsAccountStore::pollDevice(quint64 generation)
{
    // The caller must have checked the generation, because m_signIn is dereferenced without a
    // test.
    m_manager->pollDeviceSignIn(
        m_signIn->deviceCode, this,
        [this, generation](ZidiCreditsResult<ZidiDevicePollResult> poll) {
            if (!isCurrentSignIn(generation))
                return;
            if (!poll) {
                reportFailure(poll.error());
                finishSignIn(generation);
                return;
            }
            using Kind = ZidiDevicePollResult::Kind;
            // Pending, slow-down and approved return from the switch because the attempt goes on;
            // denied and expired break out to finishSignIn() below it.
            switch (poll->kind) {
            case Kind::pending:
                scheduleDevicePoll(generation);
                return;
            case Kind::slowDown:
                // Longer by a step up to the ceiling; an interval the server
                // already set above the ceiling is kept, never shortened.
                m_signIn->interval = std::max(m_signIn->interval,
                                              std::min(m_signIn->interval + slowDownStepSeconds, slowDownCeilingSeconds));
                scheduleDevicePoll(generation);
                return;
            case Kind::denied:
                setLastError(zidiText(QStringLiteral("Device connection was denied."),
                                      QStringLiteral("Cihaz bağlantısı reddedildi.")));
                break;
            case Kind::expired:
                setLastError(expiredMessage());
                break;
            case Kind::approved:
                // The code is used up and disappears at once, while the sign-in stays marked as
                // running until the refresh has loaded the profile.
                setPendingDeviceSignIn(std::nullopt);
                refresh([this, generation] { finishSignIn(generation); });
                return;
            }
            finishSignIn(generation);
        },
        m_signIn->cancellation);
}

void ZidiCreditsAccountStore::saveManualToken(const QString &text, std::function<void(bool)> done)
{
    const QString token = text.trimmed();
    if (token.isEmpty()) {
        setLastError(zidiText(QStringLiteral("Please paste a valid ZezuvadEd token."),
                              QStringLiteral("Lütfen geçerli bir ZezuvadEd jetonu yapıştırın.")));
        if (done)
            done(false);
        return;
    }
    // Comes after the blank check, so pasting nothing does not abort a sign-in that is under way.
    cancelPendingSignIn();
    // The code is tried before it replaces the saved token: a refused one
    // must leave the account that works connected.
    const quint64 generation = m_accountGeneration;
    // The token travels as an override, so the request tests it while the file still holds the old
    // one.
    m_manager->fetchProfile(token, this, [this, token, generation, done](ZidiCreditsResult<ZidiCreditAccountProfile> profile) {
        auto fail = [this, done](const ZidiCreditsError &error) {
            reportFailure(error);
            if (done)
                done(false);
        };
        // Signed out meanwhile: the code is not saved behind the user's back.
        if (generation != m_accountGeneration) {
            if (done)
                done(false);
            return;
        }
        // Handled apart from reportFailure(), whose general wording would not say whether the
        // existing account is still connected.
        if (!profile && profile.error().kind == ZidiCreditsError::Kind::unauthorized) {
            // The server refused the code, not the saved token: an account
            // that is connected stays so.
            setLastError(m_isSignedIn
                             ? zidiText(QStringLiteral("The connection code was refused. Your ZezuvadEd account is still "
                                                       "connected."),
                                        QStringLiteral("Bağlantı kodu reddedildi. ZezuvadEd hesabınız bağlı kalmaya devam "
                                                       "ediyor."))
                             : zidiText(QStringLiteral("The connection code was refused. Check that you pasted the whole "
                                                       "code, then try again."),
                                        QStringLiteral("Bağlantı kodu reddedildi. Kodun tamamını yapıştırdığınızı "
                                                       "denetleyip yeniden deneyin.")));
            if (done)
                done(false);
            return;
        }
        if (!profile) {
            fail(profile.error());
            return;
        }
        if (const ZidiCreditsResult<void> saved = m_manager->saveToken(token); !saved) {
            fail(saved.error());
            return;
        }
        // The tested profile is not reused: refresh() reads it again through the saved token and
        // loads the providers too. `done` gets the signed-in state found afterwards, not a fixed
        // true.
        refresh([this, done] {
            if (done)
                done(m_isSignedIn);
        });
    });
}

// ---- budgets and portal pages --------------------------------------------

void ZidiCreditsAccountStore::runBudgetOperation(
    std::function<void(std::function<void(std::optional<ZidiCreditsError>)>)> operation, std::function<void(bool)> done)
{
    // A second operation is refused rather than queued, and its `done` receives false at once.
    if (m_isSavingBudget) {
        if (done)
            done(false);
        return;
    }
    setSavingBudget(true);
    // The operation must call back on success and on failure alike; otherwise the saving flag
    // stays set and later operations are refused.
    operation([this, done](std::optional<ZidiCreditsError> failure) {
        if (failure) {
            reportFailure(*failure);
            setSavingBudget(false);
            if (done)
                done(false);
            return;
        }
        setLastError(std::nullopt);
        // Reloads the account so that limits and warnings come from the server. `done(true)`
        // speaks for the budget operation alone, even if this refresh fails.
        refresh([this, done] {
            setSavingBudget(false);
            if (done)
                done(true);
        });
    });
}

void ZidiCreditsAccountStore::saveAppBudget(const std::optional<QString> &app, std::optional<double> dailyLimitCredits,
                                            std::optional<double> monthlyLimitCredits,
                                            std::optional<double> lowBalanceThresholdCredits,
                                            std::function<void(bool)> done)
{
    runBudgetOperation(
        [=, this](std::function<void(std::optional<ZidiCreditsError>)> finished) {
            const QString name = app.value_or(QString()).trimmed();
            // A missing or blank name means this app. The empty override makes the manager use the
            // saved token.
            m_manager->saveAppBudget(name.isEmpty() ? currentAppName() : name, dailyLimitCredits, monthlyLimitCredits,
                                     lowBalanceThresholdCredits, std::nullopt, this,
                                     [finished](ZidiCreditsResult<std::optional<ZidiAppBudgetStatus>> result) {
                                         // The budget in the answer is dropped on purpose, as the
                                         // refresh that follows reads the whole account.
                                         finished(result ? std::nullopt : std::optional(result.error()));
                                     });
        },
        std::move(done));
}

void ZidiCreditsAccountStore::deleteAppBudget(const std::optional<QString> &app, std::function<void(bool)> done)
{
    runBudgetOperation(
        [=, this](std::function<void(std::optional<ZidiCreditsError>)> finished) {
            const QString name = app.value_or(QString()).trimmed();
            m_manager->deleteAppBudget(name.isEmpty() ? currentAppName() : name, std::nullopt, this,
                                       [finished](ZidiCreditsResult<void> result) {
                                           finished(result ? std::nullopt : std::optional(result.error()));
                                       });
        },
        std::move(done));
}

void ZidiCreditsAccountStore::openBudgetsPage(ZidiLanguage language)
{
    // An address that does not parse yields no URL, and then nothing opens.
    if (const std::optional<QUrl> url = ZidiCreditsAccountManager::budgetsURL(portalBase(), language))
        openURL(*url);
}

void ZidiCreditsAccountStore::openTopUpPage(ZidiLanguage language)
{
    if (const std::optional<QUrl> url = ZidiCreditsAccountManager::topUpURL(portalBase(), language))
        openURL(*url);
}

// ---- live balance ----------------------------------------------------------

void ZidiCreditsAccountStore::applyLiveBillingBalance(std::optional<double> availableUSD,
                                                      std::optional<double> creditsAvailable,
                                                      std::optional<quint64> requestedInSignOutGeneration)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // An answer paid by the token that was signed out meanwhile must not
    // show that account as connected again.
    if (requestedInSignOutGeneration && *requestedInSignOutGeneration != m_accountGeneration)
        return;
    availableUSD = finiteOrNothing(availableUSD);
    creditsAvailable = finiteOrNothing(creditsAvailable);
    // With neither amount usable, the profile, the signed-in flag and the sync time all stay as
    // they were.
    if (!availableUSD && !creditsAvailable)
        return;
    // An existing profile keeps its other data and gets a new balance. Otherwise a minimal one is
    // built, which the check above allows because one amount is present.
    setProfile(m_profile ? m_profile->updatingBalance(availableUSD, creditsAvailable)
                         : minimalProfile(availableUSD, creditsAvailable));
    setSignedIn(true);
    // Counts as a sync, so refreshIfStale() waits a full age limit from here before it asks the
    // server again.
    markSynced();
}

// ---- setters ---------------------------------------------------------------

#define ZIDI_STORE_SETTER(name, member, type, signal)                                                              \
    void ZidiCreditsAccountStore::name(type value)                                                                 \
    {                                                                                                              \
        if (member == value)                                                                                       \
            return;                                                                                                \
        member = value;                                                                                            \
        Q_EMIT signal();                                                                                           \
        Q_EMIT changed();                                                                                          \
    }

// Each setter compares first, so the value types need operator==, and setting an equal value emits
// nothing; the same error text twice in a row signals once. A real change is stored before the
// signals go out, the specific one ahead of changed(), so handlers read the new value.
ZIDI_STORE_SETTER(setSignedIn, m_isSignedIn, bool, isSignedInChanged)
ZIDI_STORE_SETTER(setProfile, m_profile, const std::optional<ZidiCreditAccountProfile> &, profileChanged)
ZIDI_STORE_SETTER(setActiveAIProviders, m_activeAIProviders, const QList<ZidiGatewayAIProvider> &, activeAIProvidersChanged)
ZIDI_STORE_SETTER(setRefreshing, m_isRefreshing, bool, isRefreshingChanged)
ZIDI_STORE_SETTER(setSigningIn, m_isSigningIn, bool, isSigningInChanged)
ZIDI_STORE_SETTER(setSavingBudget, m_isSavingBudget, bool, isSavingBudgetChanged)
ZIDI_STORE_SETTER(setPendingConnectURL, m_pendingConnectURL, const std::optional<QUrl> &, pendingConnectURLChanged)
ZIDI_STORE_SETTER(setPendingDeviceSignIn, m_pendingDeviceSignIn, const std::optional<ZidiDeviceSignInStart> &,
                  pendingDeviceSignInChanged)
ZIDI_STORE_SETTER(setLastError, m_lastError, const std::optional<QString> &, lastErrorChanged)

#undef ZIDI_STORE_SETTER
