/*
 * Keeps the account token in files and makes the account server requests that need or produce it.
 * Apart from signOut, the request methods describe a request and a reader for its answer and hand
 * both to call(), which checks the preconditions, sends on the manager's thread and queues the
 * result to the caller's context. The mutex m_tokenMutex guards the token files and the set of
 * revoked token hashes, because savedToken may run on a caller's thread. Saving a token after a
 * sign-in and clearing it at sign-out both happen on the manager's thread, so one finishes before
 * the other starts.
 */
#include "ZidiCreditsAccountManager.h"

#include "RedaZav/CreditsAccount/ZidiAccountServerCall_p.h"
#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"
#include "RedaZav/CreditsAccount/ZidiTokenFile_p.h"
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Formatting/ZidiChecksum.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiServerAddress.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

namespace {

constexpr char gatewayEnvironmentVariable[] = "ZEZUVADED_API_URL";

QString joined(const QString &directory, const QString &file)
{
    return QDir::cleanPath(directory + u'/' + file);
}

// A base address that the strict parser rejects gives nothing, so the caller does not get a
// repaired address that may lead elsewhere.
std::optional<QUrl> portalPage(const QString &portalBase, const char *path)
{
    const QUrl url(ZidiServerAddress::withoutSlashesAtEnds(portalBase) + QLatin1String(path), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

using ZidiAccountServerCall::Answer;
using ZidiAccountServerCall::Request;

// Revoked tokens are remembered by this hash, so the set does not hold the tokens themselves.
QString tokenHash(const QString &token)
{
    return ZidiChecksum::sha256(token.toUtf8());
}

// Hands `result` to `completion` on `context`'s thread, unless the context
// is gone or the caller cancelled meanwhile.
template <typename T>
void deliver(const QPointer<QObject> &context, const ZidiCreditsCancellationPtr &cancellation,
             const ZidiCreditsCompletion<T> &completion, ZidiCreditsResult<T> result)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context.data(),
        [cancellation, completion, result = std::move(result)] {
            // Tested when the queued call runs, so a cancel after posting still counts. A null
            // cancellation means the call cannot be cancelled.
            if (!cancellation || !cancellation->isCancelled())
                completion(result);
        },
        Qt::QueuedConnection);
}

// Turns a raw answer into a result. It runs for any answer that arrived, whatever its status, so
// each reader has to check the status itself.
template <typename T>
using Reader = std::function<ZidiCreditsResult<T>(const Answer &)>;

// Builds the request now (token and gateway as they are at the start),
// sends it on the manager's thread and reads the answer there.
template <typename T>
void call(ZidiCreditsAccountManager *manager, Request request, bool authenticated,
          const std::optional<QString> &tokenOverride, std::optional<QString> budgetApp, QObject *contextObject,
          ZidiCreditsCancellationPtr cancellation, Reader<T> read, ZidiCreditsCompletion<T> completion)
{
    const QPointer<QObject> context(contextObject);
    if (authenticated) {
        // An override is used as it is, without a look at the files or the revoked hashes. With no
        // token at all the call ends here, and even that error is queued rather than reported from
        // inside this function.
        request.token = tokenOverride ? tokenOverride : manager->savedToken();
        if (!request.token) {
            deliver<T>(context, cancellation, completion, zidiUnexpected(ZidiCreditsError::notSignedIn()));
            return;
        }
    }
    // Only calls that name an app pass budgetApp. A blank name is refused here in the form of a
    // server's 400 answer, without sending anything.
    if (budgetApp && budgetApp->trimmed().isEmpty()) {
        deliver<T>(context, cancellation, completion,
                   zidiUnexpected(ZidiCreditsError::serverError(400, QStringLiteral("Missing app identifier."))));
        return;
    }
    const ZidiExpected<QUrl, ZidiCreditsError> url = ZidiAccountServerCall::endpoint(manager->gatewayURL(), request.path);
    if (!url) {
        deliver<T>(context, cancellation, completion, zidiUnexpected(url.error()));
        return;
    }
    // Address and token are captured together, so a gateway changed before the queued work runs
    // does not receive a token meant for the previous one.
    manager->runOnManagerThread([manager, request, url = *url, context, cancellation, read, completion] {
        ZidiAccountServerCall::send(manager->session(), manager, url, request, cancellation,
                                    [context, cancellation, read, completion](ZidiExpected<Answer, ZidiCreditsError> answer) {
                                        if (!answer)
                                            deliver<T>(context, cancellation, completion, zidiUnexpected(answer.error()));
                                        else
                                            deliver<T>(context, cancellation, completion, read(*answer));
                                    });
    });
}

// The status checks every authenticated call shares.
std::optional<ZidiCreditsError> authenticatedFailure(const Answer &answer)
{
    // Comes before the general test, because 401 is no success either and would otherwise be
    // reported as an ordinary server error.
    if (answer.status == 401)
        return ZidiCreditsError::unauthorized();
    if (!answer.isSuccess())
        return answer.serverError();
    return std::nullopt;
}

template <typename T, typename Decode>
ZidiCreditsResult<T> decodedAnswer(const Answer &answer, Decode decode)
{
    const std::optional<QJsonObject> object = answer.object();
    // A success status with a body that is no JSON object is a decoding error, not an empty
    // record.
    if (!object)
        return zidiUnexpected(ZidiCreditsError::decoding(QStringLiteral("the answer is not a JSON object")));
    return zidiDecodeAccountRecord<T>(*object, decode);
}

std::optional<QString> accessToken(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("access_token"));
    // An empty string counts as no token. Otherwise saveToken would find nothing to save and
    // report success, and the sign-in would seem to have worked.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Set by shared() alone; a manager constructed directly stays on the thread that made it.
QThread *managerThread = nullptr;

void stopManagerThread()
{
    if (managerThread) {
        // quit() only asks the event loop to end, so wait() is needed to be sure the thread has
        // finished before the application's teardown goes on.
        managerThread->quit();
        managerThread->wait();
    }
}

} // namespace

// Settles the paths of the token files once: given directories come first, then the environment,
// then the standard places. A second, legacy file is used only when its directory is given along
// with the first or when the standard places apply.
ZidiCreditsAccountManager::ZidiCreditsAccountManager(const std::optional<QString> &accountDirectory,
                                                     const std::optional<QString> &legacyDedovareDirectory,
                                                     const std::optional<QString> &gatewayURLOverride, QObject *parent)
    : QObject(parent)
    , m_gatewayURLOverride(gatewayURLOverride)
    , m_session(new QNetworkAccessManager(this))
{
    const QString fileName = QStringLiteral("account.json");
    if (accountDirectory) {
        m_primaryAccountFile = joined(*accountDirectory, fileName);
        if (legacyDedovareDirectory)
            m_legacyAccountFile = joined(*legacyDedovareDirectory, fileName);
        // A given directory stands alone: neither the environment nor the standard places are
        // looked at.
        return;
    }
    // The older variable counts only when the newer one is not set at all.
    const QString fromEnvironment = qEnvironmentVariableIsSet("ZEZUVADED_ACCOUNT_DIR")
        ? qEnvironmentVariable("ZEZUVADED_ACCOUNT_DIR")
        : qEnvironmentVariable("DEDOVARE_ACCOUNT_DIR");
    // A blank value falls through to the standard places. As a blank ZEZUVADED_ACCOUNT_DIR still
    // counts as set, DEDOVARE_ACCOUNT_DIR is not read in that case.
    if (!fromEnvironment.trimmed().isEmpty()) {
        m_primaryAccountFile = joined(fromEnvironment, fileName);
        return;
    }
    m_primaryAccountFile = joined(ZidiPaths::suiteDirectory(), fileName);
    m_legacyAccountFile = joined(ZidiPaths::applicationSupportDirectory() + QStringLiteral("/com.dedovare.dedovare"),
                                 fileName);
}

ZidiCreditsAccountManager *ZidiCreditsAccountManager::shared()
{
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static ZidiCreditsAccountManager *const instance = [] {
        auto *manager = new ZidiCreditsAccountManager;
        managerThread = new QThread;
        managerThread->setObjectName(QStringLiteral("credits-account"));
        // The network session is a child of the manager and moves along with it. An object that
        // has a parent cannot be moved, which is why the manager is created without one.
        manager->moveToThread(managerThread);
        managerThread->start();
        // Post routines run while the application object is being destroyed, so the thread ends
        // before the process tears down the rest.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopManagerThread);
        return manager;
    }();
    return instance;
}

QString ZidiCreditsAccountManager::defaultGatewayURL()
{
    return QStringLiteral("https://api.zezuvaded.com");
}

QString ZidiCreditsAccountManager::defaultPortalURL()
{
    return QStringLiteral("https://zezuvaded.com");
}

// Taken from the portal address itself, so the two cannot drift apart.
QString ZidiCreditsAccountManager::portalHost()
{
    return QUrl(defaultPortalURL()).host();
}

QString ZidiCreditsAccountManager::resolvedGatewayURL(const std::optional<QString> &override)
{
    return ZidiServerAddress::resolve(override, QLatin1String(gatewayEnvironmentVariable), gatewayURLDefaultsKey(),
                                      defaultGatewayURL());
}

// With the name ZezuvadEd and the version 2.1 this gives "ZezuvadEd/2.1 Linux".
QString ZidiCreditsAccountManager::currentAppHeader()
{
    return ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd")) + u'/'
        + ZidiAppVersion::current().shortVersion + QStringLiteral(" Linux");
}

// Turkish has its own path; every other language gets the English page.
std::optional<QUrl> ZidiCreditsAccountManager::topUpURL(const QString &portalBase, ZidiLanguage language)
{
    return portalPage(portalBase, language == ZidiLanguage(ZidiLanguage::tr) ? "/kredi" : "/en/credits");
}

std::optional<QUrl> ZidiCreditsAccountManager::budgetsURL(const QString &portalBase, ZidiLanguage language)
{
    return portalPage(portalBase, language == ZidiLanguage(ZidiLanguage::tr) ? "/kullanim" : "/en/usage");
}

// Resolved again at each call and not cached, so a changed setting applies from the next request
// on. The token key changes with it.
QString ZidiCreditsAccountManager::gatewayURL() const
{
    return resolvedGatewayURL(m_gatewayURLOverride);
}

// The gateway is part of the key, so a token saved for one server is not found, and not sent,
// while another server is set.
QString ZidiCreditsAccountManager::tokenKey() const
{
    return QStringLiteral("account-token ") + gatewayURL();
}

// Returns the first usable token, the primary file before the legacy one. A blank or revoked entry
// does not end the search, so the second file is still tried.
std::optional<QString> ZidiCreditsAccountManager::savedToken() const
{
    // Built before locking, so the gateway is not resolved while the mutex is held.
    const QString key = tokenKey();
    QMutexLocker locker(&m_tokenMutex);
    for (const std::optional<QString> &path : {std::optional(m_primaryAccountFile), m_legacyAccountFile}) {
        if (!path)
            continue;
        const ZidiTokenFile::Contents contents = ZidiTokenFile::read(*path);
        const QString token = contents.entries.value(key).trimmed();
        if (!token.isEmpty() && !m_revokedTokenHashes.contains(tokenHash(token)))
            return token;
    }
    return std::nullopt;
}

ZidiCreditsResult<void> ZidiCreditsAccountManager::saveToken(const QString &token)
{
    const QString trimmed = token.trimmed();
    // A blank token changes nothing and still counts as success, so callers that need a real one
    // must check it beforehand.
    if (trimmed.isEmpty())
        return {};
    const QString key = tokenKey();
    {
        // Signing in again with a token that was revoked here has to make it usable. The inner
        // block releases the mutex before changeFiles takes it, so the mutex need not be
        // recursive.
        QMutexLocker locker(&m_tokenMutex);
        m_revokedTokenHashes.remove(tokenHash(trimmed));
    }
    const std::optional<QString> failed =
        changeFiles(ZidiTokenFile::OnDamaged::keepAsideAndReplace, [&](QMap<QString, QString> &entries) {
            entries.insert(key, trimmed);
            return true;
        });
    // One failed file is enough for an error, even when the other one took the token; the error
    // names the first that failed.
    if (failed)
        return zidiUnexpected(ZidiCreditsError::tokenNotSaved(*failed));
    return {};
}

bool ZidiCreditsAccountManager::clearLocalToken()
{
    const QString key = tokenKey();
    // The change function tells whether an entry was really removed, so a file without this key
    // reports no change.
    return !changeFiles(ZidiTokenFile::OnDamaged::leaveAlone,
                        [&](QMap<QString, QString> &entries) { return entries.remove(key) > 0; });
}

// Applies the change to each token file and returns the path of the first that failed, or nothing.
// A failure does not stop the loop, so the other file is still updated. The change function may
// run once per file and must not count on running only once.
std::optional<QString> ZidiCreditsAccountManager::changeFiles(ZidiTokenFile::OnDamaged onDamaged,
                                                              const std::function<bool(QMap<QString, QString> &)> &change)
{
    // Held across both files, so savedToken on another thread sees neither of them changed or
    // both, not a state in between.
    QMutexLocker locker(&m_tokenMutex);
    std::optional<QString> firstFailed;
    for (const std::optional<QString> &path : {std::optional(m_primaryAccountFile), m_legacyAccountFile}) {
        if (path && !ZidiTokenFile::update(*path, onDamaged, change) && !firstFailed)
            firstFailed = *path;
    }
    return firstFailed;
}

// On the manager's own thread the work is done before this returns; from another thread it is
// queued behind earlier work. Callers therefore cannot rely on either timing.
void ZidiCreditsAccountManager::runOnManagerThread(std::function<void()> work)
{
    if (thread() == QThread::currentThread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void ZidiCreditsAccountManager::startDeviceSignIn(const QString &clientName, QObject *context,
                                                  ZidiCreditsCompletion<ZidiDeviceSignInStart> completion,
                                                  ZidiCreditsCancellationPtr cancellation)
{
    // The fields go by position: method, path, timeout in milliseconds, token and body. There is
    // no token yet, since this request begins a sign-in.
    Request request{"POST", QStringLiteral("/v1/device/code"), 15'000, std::nullopt,
                    QJsonObject{{QStringLiteral("client"), QString(clientName + QStringLiteral(" Linux"))}}};
    call<ZidiDeviceSignInStart>(this, request, false, std::nullopt, std::nullopt, context, cancellation,
                                [](const Answer &answer) -> ZidiCreditsResult<ZidiDeviceSignInStart> {
                                    // The status is checked first, so an error answer is reported
                                    // with the server's words and not as a failed decoding.
                                    if (!answer.isSuccess())
                                        return zidiUnexpected(answer.serverError());
                                    return decodedAnswer<ZidiDeviceSignInStart>(answer, &ZidiDeviceSignInStart::decode);
                                },
                                std::move(completion));
}

// Asks once; repeating is up to the caller. Pending, slow down, denied and expired come back as
// results, not errors, so the caller can tell waiting from failing.
void ZidiCreditsAccountManager::pollDeviceSignIn(const QString &deviceCode, QObject *context,
                                                 ZidiCreditsCompletion<ZidiDevicePollResult> completion,
                                                 ZidiCreditsCancellationPtr cancellation)
{
    Request request{"POST", QStringLiteral("/v1/device/token"), 15'000, std::nullopt,
                    QJsonObject{{QStringLiteral("device_code"), deviceCode}}};
    call<ZidiDevicePollResult>(
        this, request, false, std::nullopt, std::nullopt, context, cancellation,
        [this, cancellation](const Answer &answer) -> ZidiCreditsResult<ZidiDevicePollResult> {
            // An answer that is no JSON object becomes an empty one, so the lookups below find
            // nothing and it ends as a server error.
            const QJsonObject object = answer.object().value_or(QJsonObject());
            if (answer.isSuccess() && !object.isEmpty()) {
                if (const std::optional<QString> token = accessToken(object)) {
                    // Runs on this manager's thread, as does a sign-out: a flow
                    // cancelled before the sign-out never saves behind it.
                    if (cancellation && cancellation->isCancelled())
                        return zidiUnexpected(ZidiCreditsError::signInCancelled());
                    // Saved before the approval is reported: the caller hears "approved" only
                    // after saveToken succeeded.
                    if (const ZidiCreditsResult<void> saved = saveToken(*token); !saved)
                        return zidiUnexpected(saved.error());
                    return ZidiDevicePollResult::approved(*token);
                }
            }
            // The words count whatever the status is.
            const QJsonValue error = object.value(QLatin1String("error"));
            using Kind = ZidiDevicePollResult::Kind;
            // A success answer without a token gets here as well. A word not listed below falls
            // through to the server error.
            if (error.isString()) {
                const QString word = error.toString();
                if (word == QLatin1String("authorization_pending"))
                    return ZidiDevicePollResult::of(Kind::pending);
                if (word == QLatin1String("slow_down"))
                    return ZidiDevicePollResult::of(Kind::slowDown);
                if (word == QLatin1String("access_denied"))
                    return ZidiDevicePollResult::of(Kind::denied);
                if (word == QLatin1String("expired_token") || word == QLatin1String("invalid_grant"))
                    return ZidiDevicePollResult::of(Kind::expired);
            }
            return zidiUnexpected(answer.serverError());
        },
        std::move(completion));
}

// Exchanges the browser's code and the matching verifier for a token and saves it before the
// completion hears of it. The verifier must be the one whose hash went into the page's address.
void ZidiCreditsAccountManager::redeemConnectCode(const QString &code, const QString &codeVerifier, QObject *context,
                                                  ZidiCreditsCompletion<QString> completion,
                                                  ZidiCreditsCancellationPtr cancellation)
{
    Request request{"POST", QStringLiteral("/v1/connect/token"), 15'000, std::nullopt,
                    QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("code_verifier"), codeVerifier}}};
    call<QString>(this, request, false, std::nullopt, std::nullopt, context, cancellation,
                  [this, cancellation](const Answer &answer) -> ZidiCreditsResult<QString> {
                      const std::optional<QJsonObject> object = answer.object();
                      const std::optional<QString> token = object ? accessToken(*object) : std::nullopt;
                      // Both are required: even a 200 answer is an error when it carries no token.
                      if (!answer.isSuccess() || !token)
                          return zidiUnexpected(answer.serverError());
                      // Tested right before saving. A sign-out runs on this same thread, so a flow
                      // cancelled before it cannot put a token back afterwards.
                      if (cancellation && cancellation->isCancelled())
                          return zidiUnexpected(ZidiCreditsError::signInCancelled());
                      if (const ZidiCreditsResult<void> saved = saveToken(*token); !saved)
                          return zidiUnexpected(saved.error());
                      return *token;
                  },
                  std::move(completion));
}

void ZidiCreditsAccountManager::fetchProfile(const std::optional<QString> &tokenOverride, QObject *context,
                                             ZidiCreditsCompletion<ZidiCreditAccountProfile> completion)
{
    // Only a context that goes away can drop this result, as no cancellation is passed. An
    // override lets a token be tried without saving it first.
    call<ZidiCreditAccountProfile>(this, Request{"GET", QStringLiteral("/v1/me"), 12'000, std::nullopt, std::nullopt},
                                   true, tokenOverride, std::nullopt, context, {},
                                   [](const Answer &answer) -> ZidiCreditsResult<ZidiCreditAccountProfile> {
                                       if (const std::optional<ZidiCreditsError> failure = authenticatedFailure(answer))
                                           return zidiUnexpected(*failure);
                                       return decodedAnswer<ZidiCreditAccountProfile>(answer, &ZidiCreditAccountProfile::decode);
                                   },
                                   std::move(completion));
}

void ZidiCreditsAccountManager::saveAppBudget(const QString &app, std::optional<double> dailyLimitCredits,
                                              std::optional<double> monthlyLimitCredits,
                                              std::optional<double> lowBalanceThresholdCredits,
                                              const std::optional<QString> &tokenOverride, QObject *context,
                                              ZidiCreditsCompletion<std::optional<ZidiAppBudgetStatus>> completion)
{
    // Absent, 0 and negative caps all become an explicit null, so the body says "no cap" instead
    // of staying silent. A daily cap of 500 with a monthly cap of 0 sends 500 and null.
    const auto capOrNull = [](std::optional<double> value) {
        return value && *value > 0 ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject body{
        {QStringLiteral("app"), app.trimmed()},
        {QStringLiteral("daily_limit_credits"), capOrNull(dailyLimitCredits)},
        {QStringLiteral("monthly_limit_credits"), capOrNull(monthlyLimitCredits)},
    };
    // Unlike the caps, an absent threshold is left out of the body, while a threshold of 0 is sent
    // as null.
    if (lowBalanceThresholdCredits)
        body.insert(QStringLiteral("low_balance_threshold_credits"), capOrNull(lowBalanceThresholdCredits));
    using Result = ZidiCreditsResult<std::optional<ZidiAppBudgetStatus>>;
    call<std::optional<ZidiAppBudgetStatus>>(
        this, Request{"PUT", QStringLiteral("/v1/app-budgets"), 15'000, std::nullopt, body}, true, tokenOverride, app,
        context, {},
        [](const Answer &answer) -> Result {
            if (const std::optional<ZidiCreditsError> failure = authenticatedFailure(answer))
                return zidiUnexpected(*failure);
            const std::optional<QJsonObject> object = answer.object();
            // The status was a success, so a body that cannot be read gives an empty result and
            // not an error.
            if (!object)
                return Result(std::nullopt);
            const auto budgetFrom = [](const QJsonObject &candidate) -> std::optional<ZidiAppBudgetStatus> {
                const ZidiCreditsResult<ZidiAppBudgetStatus> budget =
                    zidiDecodeAccountRecord<ZidiAppBudgetStatus>(candidate, &ZidiAppBudgetStatus::decode);
                return budget ? std::optional(*budget) : std::nullopt;
            };
            // A budget record must have its own "app", so a wrapper such as {"budget": {...}}
            // fails to decode here and goes on to the nested lookup.
            if (const std::optional<ZidiAppBudgetStatus> whole = budgetFrom(*object))
                return Result(whole);
            // The key "budget" decides as soon as it exists, even when its value is no object;
            // "app_budget" is read only without it.
            const QJsonValue nested = object->contains(QLatin1String("budget")) ? object->value(QLatin1String("budget"))
                                                                                 : object->value(QLatin1String("app_budget"));
            // Whatever else the answer holds, the save itself succeeded.
            return Result(nested.isObject() ? budgetFrom(nested.toObject()) : std::nullopt);
        },
        std::move(completion));
}

void ZidiCreditsAccountManager::deleteAppBudget(const QString &app, const std::optional<QString> &tokenOverride,
                                                QObject *context, ZidiCreditsCompletion<void> completion)
{
    // Path characters stay as they are, except '/', '?' and '#': the name is
    // one segment ("a/b" goes as "a%2Fb").
    const QString segment =
        QString::fromLatin1(QUrl::toPercentEncoding(app.trimmed(), QByteArrayLiteral("!$&'()*+,;=:@")));
    // The app is also passed for the blank check in call(), so an empty name cannot send a DELETE
    // to the bare "/v1/app-budgets/" path.
    call<void>(this, Request{"DELETE", QStringLiteral("/v1/app-budgets/") + segment, 15'000, std::nullopt, std::nullopt},
               true, tokenOverride, app, context, {},
               [](const Answer &answer) -> ZidiCreditsResult<void> {
                   if (const std::optional<ZidiCreditsError> failure = authenticatedFailure(answer))
                       return zidiUnexpected(*failure);
                   return {};
               },
               std::move(completion));
}

void ZidiCreditsAccountManager::fetchAvailableAIProviders(const std::optional<QString> &tokenOverride, QObject *context,
                                                          ZidiCreditsCompletion<ZidiGatewayAIModelsResponse> completion)
{
    call<ZidiGatewayAIModelsResponse>(
        this, Request{"GET", QStringLiteral("/v1/ai/models"), 12'000, std::nullopt, std::nullopt}, true, tokenOverride,
        std::nullopt, context, {},
        [](const Answer &answer) -> ZidiCreditsResult<ZidiGatewayAIModelsResponse> {
            // Checked before decoding, so a rejected token comes out as unauthorized and not as an
            // unreadable list of models.
            if (const std::optional<ZidiCreditsError> failure = authenticatedFailure(answer))
                return zidiUnexpected(*failure);
            return decodedAnswer<ZidiGatewayAIModelsResponse>(answer, &ZidiGatewayAIModelsResponse::decode);
        },
        std::move(completion));
}

// The completion hears whether the token left the local files. What the server answers to the
// logout does not influence that value.
void ZidiCreditsAccountManager::signOut(QObject *contextObject, std::function<void(bool)> completion)
{
    const QPointer<QObject> context(contextObject);
    // On the manager's thread, after every step already queued there (a
    // device poll's token save among them).
    runOnManagerThread([this, context, completion] {
        // Read before anything is cleared, because the logout request has to carry the token and
        // clear() may need its hash.
        const std::optional<QString> token = savedToken();
        auto clear = [this, context, completion, token] {
            const bool removed = clearLocalToken();
            if (!removed && token) {
                // The file keeps it, but this app treats it as gone: the next
                // refresh must not sign the user back in.
                QMutexLocker locker(&m_tokenMutex);
                m_revokedTokenHashes.insert(tokenHash(*token));
            }
            // A context that is gone only skips the report; the token has been cleared or marked
            // as revoked by then.
            if (context)
                QMetaObject::invokeMethod(context.data(), [completion, removed] { completion(removed); },
                                          Qt::QueuedConnection);
        };
        const ZidiExpected<QUrl, ZidiCreditsError> url =
            ZidiAccountServerCall::endpoint(gatewayURL(), QStringLiteral("/v1/logout"));
        // Without a token or a usable address there is nothing to send, but the files are cleared
        // all the same, which also drops a blank or already revoked entry.
        if (!token || !url) {
            clear();
            return;
        }
        // The token is cleared once the request ends, whether it succeeded or not, so a server out
        // of reach does not keep the user signed in. No cancellation is passed, because a
        // cancelled request would skip clear().
        ZidiAccountServerCall::send(m_session, this, *url, Request{"POST", QStringLiteral("/v1/logout"), 8'000, token, std::nullopt},
                                    {}, [clear](const ZidiExpected<Answer, ZidiCreditsError> &) { clear(); });
    });
}
