/*
 * Receives a browser sign-in redirect on a port of this machine. The bind step yields a listener
 * whose port the caller can put in the redirect address; awaitCallback then runs the accept loop
 * on its own thread and passes the result to the context's thread. The loop handles one client at
 * a time and ends on a code with the right state, a reported error, a state mismatch, a socket
 * failure, cancellation or the deadline. The cancel signal, shared between threads, pairs a flag
 * with a pipe that wakes the poll.
 */
#include "ZidiLoopbackHTTP.h"

#include "RedaZav/Localization/ZidiText.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype maxRequestBytes = 8192;

QByteArray noContent()
{
    return QByteArrayLiteral("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
}

ZidiCreditsError failure(const char *english, const char *turkish)
{
    return ZidiCreditsError::signInFailed(zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish)));
}

QString escaped(QString text)
{
    // The ampersand must go first. Replaced last, it would turn a fresh "&lt;" into "&amp;lt;" and
    // the page would show the entity instead of the sign.
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

// Takes over the client descriptor, which the caller must not use afterwards.
void answerAndClose(int client, const QByteArray &response)
{
    ZidiLoopbackHTTP::writeRawResponse(client, response);
    ::close(client);
}

QByteArray page(ZidiLanguage language, const char *titleEn, const char *titleTr, const QString &message,
                const char *accent)
{
    return ZidiLoopbackHTTP::htmlResponse(400, QStringLiteral("Bad Request"),
                                          zidiText(QString::fromUtf8(titleEn), QString::fromUtf8(titleTr), language),
                                          message, QLatin1String(accent));
}

// Query items that carry a value ("name=value"), decoded; the last of a
// repeated name wins. '+' stays a plus, as the portal encodes blanks as %20.
QMap<QString, QString> queryValues(const QUrl &url)
{
    QMap<QString, QString> values;
    // Splitting happens on the still encoded query, so "%26" inside a value doesn't separate
    // items: "state=a%26b&code=x" gives state "a&b" and code "x".
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            continue;
        values.insert(QUrl::fromPercentEncoding(item.left(equals)), QUrl::fromPercentEncoding(item.mid(equals + 1)));
    }
    return values;
}

void setSocketTimeouts(int client)
{
    // The limit holds for a single recv or send. A browser that connects and stays silent makes
    // recv fail after five seconds, and the loop can go on to other clients.
    const timeval five{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
}

} // namespace

ZidiLoopbackCancelSignal::ZidiLoopbackCancelSignal()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        m_readFD = ends[0];
        m_writeFD = ends[1];
    }
}

ZidiLoopbackCancelSignal::~ZidiLoopbackCancelSignal()
{
    closeDescriptors();
}

// Sets the flag as well as writing a byte, so a loop woken by the byte finds it true. The accept
// loop leaves the byte in the pipe, which keeps later polls from sleeping too. A failed write
// loses just the wake-up, not the cancellation.
void ZidiLoopbackCancelSignal::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
    if (m_writeFD >= 0) {
        const char one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_writeFD, &one, 1);
    }
}

bool ZidiLoopbackCancelSignal::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

int ZidiLoopbackCancelSignal::currentReadFD() const
{
    QMutexLocker locker(&m_lock);
    return m_readFD;
}

// Setting the members to -1 makes a second call, such as the destructor's, do nothing. Closing a
// number twice could hit a descriptor that another thread has opened since.
void ZidiLoopbackCancelSignal::closeDescriptors()
{
    QMutexLocker locker(&m_lock);
    for (int *fd : {&m_readFD, &m_writeFD}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

namespace ZidiLoopbackHTTP {

// Goes through socket, bind, listen and getsockname, and closes the socket if a step after opening
// it fails. On success the caller owns the listening descriptor, as nothing in the accept loop
// closes it.
ZidiExpected<ZidiLoopbackListener, ZidiCreditsError> bindEphemeralLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return zidiUnexpected(failure("Could not open local loopback socket.", "Yerel bağlantı soketi açılamadı."));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return zidiUnexpected(failure("Could not bind loopback callback port.", "Yerel geri çağrı portu bağlanamadı."));
    }
    if (::listen(fd, 8) != 0) {
        ::close(fd);
        return zidiUnexpected(failure("Could not listen on loopback callback port.", "Yerel geri çağrı portu dinlenemedi."));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0 || ntohs(bound.sin_port) == 0) {
        ::close(fd);
        return zidiUnexpected(failure("Could not determine assigned loopback port.", "Atanan yerel port okunamadı."));
    }
    return ZidiLoopbackListener{fd, ntohs(bound.sin_port)};
}

// Reads until the first line ends and returns its second word: "GET /cb?code=x HTTP/1.1" gives
// "/cb?code=x". Returns nothing for a line that isn't valid UTF-8 or has fewer than two words. The
// descriptor stays open for the caller.
std::optional<QString> readRequestTarget(int clientFD)
{
    QByteArray buffer;
    qsizetype lineEnd = -1;
    while (buffer.size() < maxRequestBytes) {
        char chunk[maxRequestBytes];
        // Asks for no more than the remaining room: with 8000 bytes held, at most 192 are read.
        const ssize_t got = ::recv(clientFD, chunk, size_t(maxRequestBytes - buffer.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the client closed; a negative result includes the receive time-out. What has
        // arrived so far is still parsed.
        if (got <= 0)
            break;
        buffer.append(chunk, got);
        if ((lineEnd = buffer.indexOf("\r\n")) >= 0)
            break;
    }
    // Only the request line is decoded: a header the browser adds (a cookie
    // of another local app) need not be UTF-8 and must not lose the callback.
    const QByteArray line = lineEnd >= 0 ? buffer.left(lineEnd) : buffer;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    return words.at(1);
}

// May need several rounds, as send can accept part of the bytes. Gives up without a report on an
// error or time-out and leaves closing to the caller.
void writeRawResponse(int clientFD, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL: a browser that closed early must not kill the app.
        const ssize_t n = ::send(clientFD, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += n;
    }
}

// Builds the complete answer, headers included. Title and message are escaped here, so callers
// pass plain text; reason and accentColor go in as they are and must be fixed values.
QByteArray htmlResponse(int status, const QString &reason, const QString &title, const QString &message,
                        const QString &accentColor)
{
    const QString safeTitle = escaped(title);
    const QByteArray body =
        (QStringLiteral("<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>") + safeTitle
         + QStringLiteral("</title></head>\n<body style=\"font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif;"
                          "background:#0d0e1a;color:#f8fafc;padding:48px;text-align:center;line-height:1.5\">\n"
                          "<div style=\"max-width:460px;margin:0 auto;padding:28px;border-radius:16px;"
                          "background:rgba(255,255,255,0.06);border:1px solid rgba(255,255,255,0.14)\">\n<h2 style=\"color:")
         + accentColor + QStringLiteral(";margin:0 0 12px 0\">") + safeTitle
         + QStringLiteral("</h2>\n<p style=\"color:rgba(255,255,255,0.78);margin:0\">") + escaped(message)
         + QStringLiteral("</p>\n</div>\n</body>\n</html>"))
            .toUtf8();
    // Content-Length counts UTF-8 bytes, so it is taken from the encoded body; "ğ" counts as two.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason.toUtf8()
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Repeats poll, accept and read until one outcome ends the wait. An unreadable line, an invalid
// URL, an icon request or a missing code is dealt with and the loop goes on. Blocks the calling
// thread, and the listener must stay open until it returns.
Result blockingAcceptLoop(int listenFD, const QString &expectedState, double timeoutSeconds,
                          const std::shared_ptr<ZidiLoopbackCancelSignal> &cancelSignal)
{
    const QDeadlineTimer deadline(qint64(qMax(timeoutSeconds, 0.0) * 1000.0));
    const ZidiLanguage language = ZidiLanguage::current();
    if (cancelSignal->isCancelled())
        return zidiUnexpected(ZidiCreditsError::signInCancelled());

    while (true) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return zidiUnexpected(ZidiCreditsError::signInTimedOut());
        pollfd fds[2] = {{listenFD, POLLIN, 0}, {cancelSignal->currentReadFD(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        // Sleeps in slices of 100 ms to 60 s: with 300000 ms left poll wakes after 60000 and the
        // deadline is checked again, with 40 left it waits 100. The limits also keep the value
        // within int.
        const int ready = ::poll(fds, count, int(std::clamp<qint64>(left, 100, 60000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return zidiUnexpected(
                ZidiCreditsError::signInFailed(QStringLiteral("Loopback poll error (%1).").arg(errno)));
        }
        if (cancelSignal->isCancelled() || (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))))
            return zidiUnexpected(ZidiCreditsError::signInCancelled());
        if (ready == 0 || !(fds[0].revents & POLLIN))
            continue;

        const int client = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return zidiUnexpected(
                ZidiCreditsError::signInFailed(QStringLiteral("Loopback accept error (%1).").arg(errno)));
        }
        setSocketTimeouts(client);

        const std::optional<QString> target = readRequestTarget(client);
        if (!target) {
            ::close(client);
        } else if (const QUrl url(QStringLiteral("http://127.0.0.1") + *target, QUrl::StrictMode); !url.isValid()) {
            answerAndClose(client, page(language, "Invalid request", "Geçersiz istek",
                                        zidiText(QStringLiteral("You can close this tab and try again."),
                                                 QStringLiteral("Bu sekmeyi kapatıp yeniden deneyebilirsiniz."), language),
                                        "#ff647c"));
        } else if (const QString path = url.path(QUrl::FullyDecoded);
                   path == QLatin1String("/favicon.ico") || path == QLatin1String("/robots.txt")) {
            // Browsers request the icon by themselves, and such a request must not be taken for a
            // callback without a code.
            answerAndClose(client, noContent());
        } else {
            const QMap<QString, QString> query = queryValues(url);
            const QString error = query.value(QStringLiteral("error"));
            // A reported refusal is final, unlike a missing code; its detail goes both to the tab
            // and into the returned error.
            if (!error.isEmpty()) {
                const QString detail = query.contains(QStringLiteral("error_description"))
                    ? query.value(QStringLiteral("error_description"))
                    : error;
                answerAndClose(client, page(language, "Connection declined", "Bağlantı reddedildi", detail, "#ff647c"));
                return zidiUnexpected(ZidiCreditsError::signInFailed(detail));
            }
            const QString code = query.value(QStringLiteral("code")).trimmed();
            const QString state = query.value(QStringLiteral("state")).trimmed();
            if (code.isEmpty()) {
                answerAndClose(client,
                               page(language, "Missing authorization code", "Yetkilendirme kodu eksik",
                                    zidiText(QStringLiteral("You can close this tab and try connecting again."),
                                             QStringLiteral("Bu sekmeyi kapatıp yeniden bağlanmayı deneyebilirsiniz."),
                                             language),
                                    "#ffb84d"));
            } else if (state != expectedState) {
                // A missing state is a mismatch too: any page that finds the
                // port could otherwise sign the user in to its own account.
                answerAndClose(
                    client, page(language, "Connection verification failed", "Bağlantı doğrulanamadı",
                                 zidiText(QStringLiteral("Security state mismatch. Please close this tab and try again."),
                                          QStringLiteral("Güvenlik durumu uyuşmadı. Bu sekmeyi kapatıp yeniden deneyebilirsiniz."),
                                          language),
                                 "#ff647c"));
                return zidiUnexpected(ZidiCreditsError::signInFailed(
                    zidiText(QStringLiteral("OAuth state mismatch during loopback sign-in."),
                             QStringLiteral("Geri çağrı güvenlik doğrulaması başarısız oldu."), language)));
            } else {
                // The client stays open on success: whoever receives the hit must write the final
                // page to it and close it.
                return ZidiLoopbackCallbackHit{code, client};
            }
        }
        // Serving a client can take seconds; looking here reports a cancellation made meanwhile as
        // such, even if the deadline has passed too.
        if (cancelSignal->isCancelled())
            return zidiUnexpected(ZidiCreditsError::signInCancelled());
    }
}

// Returns at once; the completion later runs in the context's thread, which needs a running event
// loop. The lambda copies its captures, so the arguments may go out of scope, but the caller must
// keep listenFD open until the loop ends.
void awaitCallback(int listenFD, const QString &expectedState, double timeoutSeconds,
                   const std::shared_ptr<ZidiLoopbackCancelSignal> &cancelSignal, QObject *context,
                   std::function<void(Result)> completion)
{
    QPointer<QObject> target(context);
    // A thread of its own: the wait can last minutes and must not hold a
    // shared pool's thread.
    QThread *thread = QThread::create([=] {
        Result result = blockingAcceptLoop(listenFD, expectedState, timeoutSeconds, cancelSignal);
        const int client = result ? result->clientFD : -1;
        auto deliver = [completion, result] { completion(result); };
        // With the context gone or the call refused, nobody would receive the hit, so its open
        // client is closed here.
        if (!target || !QMetaObject::invokeMethod(target.data(), deliver, Qt::QueuedConnection)) {
            if (client >= 0)
                ::close(client);
        }
    });
    thread->setObjectName(QStringLiteral("sign-in-callback"));
    // The thread object is deleted after the run, through the event loop of the thread that called
    // awaitCallback.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace ZidiLoopbackHTTP
