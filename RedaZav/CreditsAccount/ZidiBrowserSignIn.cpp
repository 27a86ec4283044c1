/*
 * Signs a user in through the web browser: a socket on this machine waits for the browser to come
 * back with a code, which is then exchanged for the account token. The secrets, the wait and the
 * exchange are handled on the manager's thread, while the caller's callbacks are queued to the
 * thread of its context object. A shared ZidiBrowserSignIn carries the descriptors through the
 * asynchronous steps, so the browser's connection stays open until the exchange has an outcome to
 * show. Once it exists, it is closed before any outcome is posted.
 */
#include "ZidiBrowserSignIn_p.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/CreditsAccount/ZidiPKCECrypto.h"
#include "RedaZav/Foundation/ZidiServerAddress.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrlQuery>

#include <unistd.h>

ZidiBrowserSignIn::ZidiBrowserSignIn(int listenFD, std::shared_ptr<ZidiLoopbackCancelSignal> cancelSignal)
    : m_listenFD(listenFD)
    , m_cancelSignal(std::move(cancelSignal))
{
}

// Needed for the paths where no callback runs, such as a code exchange cancelled halfway: the last
// shared pointer to go then releases the sockets.
ZidiBrowserSignIn::~ZidiBrowserSignIn()
{
    close();
}

void ZidiBrowserSignIn::answer(const QByteArray &response) const
{
    if (m_clientFD >= 0)
        ZidiLoopbackHTTP::writeRawResponse(m_clientFD, response);
}

void ZidiBrowserSignIn::close()
{
    // Setting each descriptor to -1 makes a second call skip it. Otherwise the same number could
    // by then belong to another file of this process, which would be closed instead.
    for (int *fd : {&m_clientFD, &m_listenFD}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_cancelSignal->closeDescriptors();
}

namespace {

QByteArray resultPage(const ZidiCreditsResult<QString> &exchange, ZidiLanguage language)
{
    if (exchange)
        return ZidiLoopbackHTTP::htmlResponse(
            200, QStringLiteral("OK"),
            zidiText(QStringLiteral("✓ ZezuvadEd Account Connected"), QStringLiteral("✓ ZezuvadEd Hesabı Bağlandı"), language),
            zidiText(QStringLiteral("Your shared credits are ready across all ZezuvadEd apps. You can close this browser tab."),
                     QStringLiteral("Ortak kredileriniz tüm ZezuvadEd uygulamalarında kullanıma hazır. Bu tarayıcı "
                                    "sekmesini kapatabilirsiniz."),
                     language),
            QStringLiteral("#3ee6a8"));
    // The server accepted the code but this computer kept nothing: the
    // user must hear that, not that the code was wrong.
    if (exchange.error().kind == ZidiCreditsError::Kind::tokenNotSaved)
        return ZidiLoopbackHTTP::htmlResponse(
            500, QStringLiteral("Internal Server Error"),
            zidiText(QStringLiteral("ZezuvadEd account not saved"), QStringLiteral("ZezuvadEd hesabı kaydedilemedi"),
                     language),
            exchange.error().description(language), QStringLiteral("#ff647c"));
    // All other errors end here, a network failure included, so the page only advises starting
    // again.
    return ZidiLoopbackHTTP::htmlResponse(
        400, QStringLiteral("Bad Request"),
        zidiText(QStringLiteral("Connection code expired or invalid"),
                 QStringLiteral("Bağlantı kodu geçersiz veya süresi doldu"), language),
        zidiText(QStringLiteral("Please return to your ZezuvadEd app and click Connect again."),
                 QStringLiteral("Lütfen ZezuvadEd uygulamanıza dönüp yeniden Bağlan düğmesine tıklayın."), language),
        QStringLiteral("#ff647c"));
}

std::optional<QUrl> connectPage(const QString &portalBase, quint16 port, const QString &challenge, const QString &state)
{
    // Strict mode rejects a malformed address instead of repairing it. A relative address such as
    // "/baglan" still counts as valid, hence the separate test for a host.
    QUrl url(ZidiServerAddress::withoutSlashesAtEnds(portalBase) + QStringLiteral("/baglan"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:") + QString::number(port));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("client"), ZidiCreditsAccountManager::currentAppHeader());
    url.setQuery(query);
    return url;
}

} // namespace

// With a null context the browser is not opened and no result is delivered, because both go
// through that object's thread.
void ZidiCreditsAccountManager::startOneClickSignIn(const QString &portalBase, double timeoutSeconds,
                                                    std::function<void(const QUrl &)> openBrowser, bool syncSharedStore,
                                                    std::function<void(const QUrl &)> onConnectURLReady,
                                                    QObject *contextObject, ZidiCreditsCompletion<QString> completion,
                                                    ZidiCreditsCancellationPtr cancellation)
{
    const QPointer<QObject> context(contextObject);
    // With a cancellation object always present, the lambdas below can use it without a null test.
    if (!cancellation)
        cancellation = std::make_shared<ZidiCreditsCancellation>();
    auto deliver = [context, cancellation, completion](ZidiCreditsResult<QString> result) {
        if (context)
            QMetaObject::invokeMethod(
                context.data(),
                [cancellation, completion, result] {
                    // Tested when the queued call runs, so a cancel made after the result was
                    // posted still silences it.
                    if (!cancellation->isCancelled())
                        completion(result);
                },
                Qt::QueuedConnection);
    };
    auto fail = [deliver](const ZidiCreditsError &error) { deliver(zidiUnexpected(error)); };

    runOnManagerThread([=, this] {
        // Both values are new for each sign-in. The state goes into the page's address and to the
        // listener; the verifier itself goes only into the code exchange.
        const std::optional<QString> verifier = ZidiPKCECrypto::randomBase64URL(32);
        const std::optional<QString> state = ZidiPKCECrypto::randomBase64URL(16);
        if (!verifier || !state) {
            fail(ZidiCreditsError::signInFailed(zidiText(QStringLiteral("Could not create a secure sign-in code."),
                                                         QStringLiteral("Güvenli bağlantı kodu oluşturulamadı."))));
            return;
        }
        // Bound before the page's address is built, because that address has to carry the port.
        const auto listener = ZidiLoopbackHTTP::bindEphemeralLoopback();
        if (!listener) {
            fail(listener.error());
            return;
        }
        auto signIn = std::make_shared<ZidiBrowserSignIn>(listener->fd, std::make_shared<ZidiLoopbackCancelSignal>());
        // The hook holds only the signal, not the sign-in, so a cancellation object the caller
        // keeps for long does not keep the sockets open.
        cancellation->onCancel([signal = signIn->cancelSignal()] { signal->cancel(); });

        // The page gets only the hash of the verifier. Whoever sees the code or this address still
        // lacks the verifier that the exchange asks for.
        const std::optional<QUrl> url =
            connectPage(portalBase, listener->port, ZidiPKCECrypto::sha256Base64URL(*verifier), *state);
        if (!url) {
            signIn->close();
            fail(ZidiCreditsError::invalidGatewayURL());
            return;
        }
        if (context && (onConnectURLReady || openBrowser)) {
            QMetaObject::invokeMethod(
                context.data(),
                [cancellation, onConnectURLReady, openBrowser, url = *url] {
                    // A cancel between posting and running must not open a browser window.
                    if (cancellation->isCancelled())
                        return;
                    if (onConnectURLReady)
                        onConnectURLReady(url);
                    if (openBrowser)
                        openBrowser(url);
                },
                Qt::QueuedConnection);
        }

        ZidiLoopbackHTTP::awaitCallback(
            signIn->listenFD(), *state, timeoutSeconds, signIn->cancelSignal(), this,
            [=, this, verifier = *verifier](ZidiLoopbackHTTP::Result hit) {
                // Taken over before any test, so that close() in the cancelled case shuts the
                // browser's connection too.
                if (hit)
                    signIn->takeClient(hit->clientFD);
                if (!hit || cancellation->isCancelled()) {
                    signIn->close();
                    fail(hit ? ZidiCreditsError::signInCancelled() : hit.error());
                    return;
                }
                const ZidiLanguage language = ZidiLanguage::current();
                redeemConnectCode(
                    hit->code, verifier, this,
                    [=](ZidiCreditsResult<QString> token) {
                        // The page must be written before close(), which resets the client
                        // descriptor and would leave answer() with nowhere to write.
                        signIn->answer(resultPage(token, language));
                        signIn->close();
                        if (!token) {
                            fail(token.error());
                            return;
                        }
                        // By now redeemConnectCode has saved the token, so the refresh can find
                        // it. It is queued so that it runs on the store's own thread.
                        if (syncSharedStore) {
                            ZidiCreditsAccountStore *store = ZidiCreditsAccountStore::shared();
                            QMetaObject::invokeMethod(store, [store] { store->refresh(); }, Qt::QueuedConnection);
                        }
                        deliver(token);
                    },
                    cancellation);
            });
    });
}
