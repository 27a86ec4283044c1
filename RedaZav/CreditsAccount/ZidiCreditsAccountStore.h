#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditAccountProfile.h"
#include "RedaZav/CreditsAccount/ZidiCreditsCancellation.h"
#include "RedaZav/CreditsAccount/ZidiCreditsHealthStatus.h"
#include "RedaZav/CreditsAccount/ZidiDeviceSignInStart.h"
#include "RedaZav/CreditsAccount/ZidiGatewayAIModelsResponse.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ZidiCreditsAccountManager;
struct ZidiCreditsError;

// The credits account as the interface shows it: whether an account is
// connected, its profile and the gateway's AI providers, the running
// sign-in and budget operations, and the last error; derived from them the
// current app's name and budget and one health verdict.
//
// GUI thread only: every operation is called there, every change is
// published there (each property's own signal, then `changed()`). Server
// work goes through the account manager. No operation fails to its caller:
// failures land in `lastError` (and a false result where there is one).
class ZidiCreditsAccountStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<ZidiCreditAccountProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QList<ZidiGatewayAIProvider> activeAIProviders READ activeAIProviders NOTIFY activeAIProvidersChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(bool isSavingBudget READ isSavingBudget NOTIFY isSavingBudgetChanged)
    Q_PROPERTY(std::optional<QUrl> pendingConnectURL READ pendingConnectURL NOTIFY pendingConnectURLChanged)
    Q_PROPERTY(std::optional<ZidiDeviceSignInStart> pendingDeviceSignIn READ pendingDeviceSignIn NOTIFY pendingDeviceSignInChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSyncedAt READ lastSyncedAt NOTIFY lastSyncedAtChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString currentAppName READ currentAppName NOTIFY changed)
    Q_PROPERTY(ZidiCreditsHealthStatus healthStatus READ healthStatus NOTIFY changed)
    Q_PROPERTY(bool hasWarningOrAlert READ hasWarningOrAlert NOTIFY changed)

public:
    // Opens a page in the user's browser.
    using URLOpener = std::function<void(const QUrl &)>;

    // Starts nothing; the first refresh is the caller's.
    explicit ZidiCreditsAccountStore(ZidiCreditsAccountManager *manager, QObject *parent = nullptr);
    ~ZidiCreditsAccountStore() override;

    // The process-wide store over ZidiCreditsAccountManager::shared(), made
    // on first use and living on the application's thread.
    static ZidiCreditsAccountStore *shared();

    // How pages reach the browser. A store without its own opener uses the
    // default one, which RedaZavGui's ZidiDesktopURLOpener::install() sets
    // to the desktop's browser; without either nothing opens.
    void setURLOpener(URLOpener opener);
    static void setDefaultURLOpener(URLOpener opener);
    // Hands `url` to the opener when it is https, or http to this machine
    // (server addresses are not trusted otherwise). False when refused or
    // there is no opener.
    bool openURL(const QUrl &url) const;

    // The clock and the sleeps of the device sign-in and the staleness check
    // (ZidiTimerSource::system() unless set; it must outlive the store).
    void setTimerSource(ZidiTimerSource *timerSource);
    // How long the browser sign-in waits for the browser (180 s).
    void setBrowserSignInTimeout(double seconds) { m_browserSignInTimeout = seconds; }

    bool isSignedIn() const { return m_isSignedIn; }
    std::optional<ZidiCreditAccountProfile> profile() const { return m_profile; }
    QList<ZidiGatewayAIProvider> activeAIProviders() const { return m_activeAIProviders; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isSigningIn() const { return m_isSigningIn; }
    bool isSavingBudget() const { return m_isSavingBudget; }
    std::optional<QUrl> pendingConnectURL() const { return m_pendingConnectURL; }
    std::optional<ZidiDeviceSignInStart> pendingDeviceSignIn() const { return m_pendingDeviceSignIn; }
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }
    std::optional<QString> lastError() const { return m_lastError; }

    // The profile's current-app budget's name when not empty, else this
    // app's resolved name.
    QString currentAppName() const;
    // The profile's current-app budget, else the first of its budgets named
    // like this app (ignoring case).
    std::optional<ZidiAppBudgetStatus> currentAppBudget() const;
    QList<ZidiBudgetWarning> budgetWarnings() const;
    ZidiCreditsHealthStatus healthStatus() const;
    bool hasWarningOrAlert() const;
    // Where sign-in and portal pages go: the profile's portal when it is an
    // https address (or http to this machine), else the built-in portal.
    QString portalBase() const;

    // Fetches the profile and then the providers. A call while a refresh
    // runs returns at once. `done` runs when this call is over.
    void refresh(std::function<void()> done = {});
    // Refreshes when never synced, synced `maxAgeSeconds` ago or more, or
    // when the token file disagrees with isSignedIn.
    void refreshIfStale(double maxAgeSeconds);
    // Ends any sign-in, logs out on the server, deletes the token and
    // clears the account. A token file that cannot be rewritten is reported
    // in lastError (and the token is not used again by this app).
    void signOut(std::function<void()> done = {});

    // Browser sign-in on the portal's connect page (pendingConnectURL while
    // it waits). Each start cancels a running sign-in.
    void startOneClickSignIn();
    // Device sign-in: pendingDeviceSignIn holds the code to approve.
    void startDeviceSignIn();
    void cancelPendingSignIn();
    // Checks the pasted text, trimmed, with the account server and, only
    // when it is accepted, saves it as the token and refreshes;
    // `done(isSignedIn)`. A refused code keeps the saved token and the
    // account, reports in lastError and gives false.
    void saveManualToken(const QString &text, std::function<void(bool)> done = {});
    // Saves or deletes a budget (this app's when `app` is absent or blank),
    // then refreshes. One at a time: a call while one runs gives false.
    void saveAppBudget(const std::optional<QString> &app, std::optional<double> dailyLimitCredits,
                       std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
                       std::function<void(bool)> done = {});
    void deleteAppBudget(const std::optional<QString> &app, std::function<void(bool)> done = {});
    void openBudgetsPage(ZidiLanguage language);
    void openTopUpPage(ZidiLanguage language);

    // Writes the balance a chat answer carried into the profile (making a
    // minimal one when there is none), then marks the account signed in and
    // synced now. Values that are absent or not finite change nothing, and
    // so does a balance of a request made before the last sign-out (its
    // signOutGeneration() read when the request started).
    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable,
                                 std::optional<quint64> requestedInSignOutGeneration = std::nullopt);
    // Bumped by every sign-out; may be read from any thread.
    quint64 signOutGeneration() const { return m_accountGeneration.load(); }

Q_SIGNALS:
    void isSignedInChanged();
    void profileChanged();
    void activeAIProvidersChanged();
    void isRefreshingChanged();
    void isSigningInChanged();
    void isSavingBudgetChanged();
    void pendingConnectURLChanged();
    void pendingDeviceSignInChanged();
    void lastSyncedAtChanged();
    void lastErrorChanged();
    // After any of the above.
    void changed();

private:
    struct SignIn;

    void setSignedIn(bool value);
    void setProfile(const std::optional<ZidiCreditAccountProfile> &value);
    void setActiveAIProviders(const QList<ZidiGatewayAIProvider> &value);
    void setRefreshing(bool value);
    void setSigningIn(bool value);
    void setSavingBudget(bool value);
    void setPendingConnectURL(const std::optional<QUrl> &value);
    void setPendingDeviceSignIn(const std::optional<ZidiDeviceSignInStart> &value);
    void setLastError(const std::optional<QString> &value);
    // Sets lastError to the error's text; server and connection failures
    // also go to the app's log with their detail.
    void reportFailure(const ZidiCreditsError &error);
    void markSynced();
    void clearAccount();

    // A new sign-in after cancelling the running one; its generation.
    quint64 beginSignIn();
    bool isCurrentSignIn(quint64 generation) const;
    // The last step of a sign-in, which touches the state only while that
    // sign-in is still the current one.
    void finishSignIn(quint64 generation);
    void scheduleDevicePoll(quint64 generation);
    void pollDevice(quint64 generation);
    void runBudgetOperation(std::function<void(std::function<void(std::optional<ZidiCreditsError>)>)> operation,
                            std::function<void(bool)> done);

    ZidiCreditsAccountManager *m_manager = nullptr;
    ZidiTimerSource *m_timerSource = nullptr;
    URLOpener m_urlOpener;
    double m_browserSignInTimeout = 180.0;

    bool m_isSignedIn = false;
    std::optional<ZidiCreditAccountProfile> m_profile;
    QList<ZidiGatewayAIProvider> m_activeAIProviders;
    bool m_isRefreshing = false;
    bool m_isSigningIn = false;
    bool m_isSavingBudget = false;
    std::optional<QUrl> m_pendingConnectURL;
    std::optional<ZidiDeviceSignInStart> m_pendingDeviceSignIn;
    std::optional<QDateTime> m_lastSyncedAt;
    std::optional<double> m_lastSyncedMonotonic;
    std::optional<QString> m_lastError;

    // Bumped by every sign-out: a refresh that began before does not publish.
    std::atomic<quint64> m_accountGeneration = 0;
    quint64 m_signInGeneration = 0;
    std::unique_ptr<SignIn> m_signIn;
};
