#pragma once

#include "RedaZav/CreditsAccount/ZidiAppBudgetStatus.h"
#include "RedaZav/CreditsAccount/ZidiCreditAccountProfile.h"
#include "RedaZav/CreditsAccount/ZidiCreditsCancellation.h"
#include "RedaZav/CreditsAccount/ZidiCreditsError.h"
#include "RedaZav/CreditsAccount/ZidiDevicePollResult.h"
#include "RedaZav/CreditsAccount/ZidiDeviceSignInStart.h"
#include "RedaZav/CreditsAccount/ZidiGatewayAIModelsResponse.h"
#include "RedaZav/CreditsAccount/ZidiTokenFile_p.h"
#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

template <typename T>
using ZidiCreditsResult = ZidiExpected<T, ZidiCreditsError>;
template <typename T>
using ZidiCreditsCompletion = std::function<void(ZidiCreditsResult<T>)>;

// The one place that knows where the shared-credits account lives: the API
// gateway, the token file several suite apps share, and the portal pages.
//
// The process-wide instance (shared()) lives on a thread of its own; account
// server calls run there. The token operations never wait on anything but the
// file system, so they may be called from any thread: one mutex keeps them
// from interleaving inside this process and a lock on the token folder keeps
// two apps of the suite from losing each other's keys.
//
// Account server calls may be started from any thread. The request goes out
// on the manager's thread; `completion` runs exactly once on `context`'s
// thread, unless `context` is destroyed first or `cancellation` is
// cancelled (then nothing runs, and a cancelled sign-in step saves no
// token). Every call sends to the gateway read at its start, over https or
// plain http to this machine only, follows same-origin redirects only,
// reads at most 1 MiB of an answer and never retries.
class ZidiCreditsAccountManager : public QObject
{
    Q_OBJECT

public:
    // Without `accountDirectory` the environment ("ZEZUVADED_ACCOUNT_DIR",
    // else "DEDOVARE_ACCOUNT_DIR") or the suite folder decides where the token
    // file is; `legacyDedovareDirectory` counts only with `accountDirectory`.
    explicit ZidiCreditsAccountManager(const std::optional<QString> &accountDirectory = std::nullopt,
                                       const std::optional<QString> &legacyDedovareDirectory = std::nullopt,
                                       const std::optional<QString> &gatewayURLOverride = std::nullopt,
                                       QObject *parent = nullptr);

    // Created on first use, on its own thread, stopped when the application ends.
    static ZidiCreditsAccountManager *shared();

    static QString defaultGatewayURL();
    static QString defaultPortalURL();
    // The portal's bare host name, as the messages name it.
    static QString portalHost();
    static QString gatewayURLDefaultsKey() { return QStringLiteral("com.zezuvaded.creditsGatewayURL"); }

    // First non-blank of: `override`, $ZEZUVADED_API_URL, the settings key,
    // trimmed of blanks and '/' at both ends; else the built-in gateway.
    static QString resolvedGatewayURL(const std::optional<QString> &override = std::nullopt);
    // "<app name>/<version> Linux", sent as "X-Zoredir-App".
    static QString currentAppHeader();
    // Portal pages for topping up and for the per-app budgets; nothing when
    // the address does not parse.
    static std::optional<QUrl> topUpURL(const QString &portalBase, ZidiLanguage language);
    static std::optional<QUrl> budgetsURL(const QString &portalBase, ZidiLanguage language);

    QString primaryAccountFile() const { return m_primaryAccountFile; }
    std::optional<QString> legacyAccountFile() const { return m_legacyAccountFile; }
    std::optional<QString> gatewayURLOverride() const { return m_gatewayURLOverride; }
    // resolvedGatewayURL() with this manager's override, read now.
    QString gatewayURL() const;

    // The token saved for the current gateway, from the primary file and then
    // the legacy one; nothing when neither holds a non-blank token.
    std::optional<QString> savedToken() const;
    // Stores the trimmed token under the current gateway's key in both files,
    // keeping every other key. A blank token changes nothing. A file that
    // does not decode is kept aside first. `tokenNotSaved` with the first
    // file that was not written.
    ZidiCreditsResult<void> saveToken(const QString &token);
    // Removes the current gateway's token from both files. False when a file
    // still holds it afterwards (it could not be rewritten).
    bool clearLocalToken();

    // POST /v1/device/code with "client" = `clientName` + " Linux".
    void startDeviceSignIn(const QString &clientName, QObject *context,
                           ZidiCreditsCompletion<ZidiDeviceSignInStart> completion,
                           ZidiCreditsCancellationPtr cancellation = {});
    // POST /v1/device/token; an approval's token is saved before it is
    // delivered (`tokenNotSaved` instead when it could not be).
    void pollDeviceSignIn(const QString &deviceCode, QObject *context,
                          ZidiCreditsCompletion<ZidiDevicePollResult> completion,
                          ZidiCreditsCancellationPtr cancellation = {});
    // POST /v1/connect/token; the token is saved before it is delivered
    // (`tokenNotSaved` instead when it could not be).
    void redeemConnectCode(const QString &code, const QString &codeVerifier, QObject *context,
                           ZidiCreditsCompletion<QString> completion, ZidiCreditsCancellationPtr cancellation = {});
    // GET /v1/me with the override, else the saved token.
    void fetchProfile(const std::optional<QString> &tokenOverride, QObject *context,
                      ZidiCreditsCompletion<ZidiCreditAccountProfile> completion);
    // PUT /v1/app-budgets. A limit that is absent or not above 0 asks for no
    // cap; the threshold is sent only when given (null when not above 0).
    // The answer's budget when the server sent one that decodes.
    void saveAppBudget(const QString &app, std::optional<double> dailyLimitCredits,
                       std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
                       const std::optional<QString> &tokenOverride, QObject *context,
                       ZidiCreditsCompletion<std::optional<ZidiAppBudgetStatus>> completion);
    // DELETE /v1/app-budgets/<app>, the name percent-encoded ("/" as %2F).
    void deleteAppBudget(const QString &app, const std::optional<QString> &tokenOverride, QObject *context,
                         ZidiCreditsCompletion<void> completion);
    // GET /v1/ai/models.
    void fetchAvailableAIProviders(const std::optional<QString> &tokenOverride, QObject *context,
                                   ZidiCreditsCompletion<ZidiGatewayAIModelsResponse> completion);
    // POST /v1/logout with the saved token (answer ignored), then always
    // deletes the local token. `completion(false)` when the token file
    // could not be rewritten: the token is then no longer handed out by this
    // manager (savedToken() skips it) until a token is saved again.
    void signOut(QObject *context, std::function<void(bool tokenRemoved)> completion);

    // The browser sign-in: PKCE values, a one-shot listener on 127.0.0.1,
    // the portal's "/baglan" page (given to `onConnectURLReady` and, when
    // set, to `openBrowser`, both on `context`'s thread), the wait for the
    // browser's callback, the code exchange and the result page. Delivers
    // the new (saved) token. Cancelling ends the wait or the exchange;
    // listener, pipe and the browser's connection are closed exactly once
    // on every path. With `syncSharedStore` the shared store refreshes after
    // a success.
    void startOneClickSignIn(const QString &portalBase, double timeoutSeconds,
                             std::function<void(const QUrl &)> openBrowser, bool syncSharedStore,
                             std::function<void(const QUrl &)> onConnectURLReady, QObject *context,
                             ZidiCreditsCompletion<QString> completion, ZidiCreditsCancellationPtr cancellation = {});

    // Runs `work` on the manager's thread (at once when already there).
    void runOnManagerThread(std::function<void()> work);
    QNetworkAccessManager *session() const { return m_session; }

private:
    QString tokenKey() const;
    // Applies `change` to the primary and the legacy file, in that order;
    // the first file that was not written, if any.
    std::optional<QString> changeFiles(ZidiTokenFile::OnDamaged onDamaged,
                                       const std::function<bool(QMap<QString, QString> &)> &change);

    QString m_primaryAccountFile;
    std::optional<QString> m_legacyAccountFile;
    std::optional<QString> m_gatewayURLOverride;
    mutable QMutex m_tokenMutex;
    // SHA-256 of tokens signed out of whose file could not be rewritten.
    QSet<QString> m_revokedTokenHashes;
    QNetworkAccessManager *m_session = nullptr;
};
