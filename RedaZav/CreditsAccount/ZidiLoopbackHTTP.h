#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditsError.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// Wakes the blocked accept loop of a browser sign-in when it is cancelled:
// a flag and a pipe the loop polls. Shared between the waiting side, whoever
// cancels (any thread, any time) and the loop's own thread.
class ZidiLoopbackCancelSignal
{
public:
    ZidiLoopbackCancelSignal();
    ~ZidiLoopbackCancelSignal();
    ZidiLoopbackCancelSignal(const ZidiLoopbackCancelSignal &) = delete;
    ZidiLoopbackCancelSignal &operator=(const ZidiLoopbackCancelSignal &) = delete;

    void cancel();
    bool isCancelled() const;
    int currentReadFD() const;
    // Closes both ends once; later calls do nothing.
    void closeDescriptors();

private:
    mutable QMutex m_lock;
    int m_readFD = -1;
    int m_writeFD = -1;
    bool m_cancelled = false;
};

// The browser's redirect: the code and its connection, still open and not yet
// answered (the receiver answers and closes it).
struct ZidiLoopbackCallbackHit
{
    QString code;
    int clientFD = -1;
};

struct ZidiLoopbackListener
{
    int fd = -1;
    quint16 port = 0;
};

// A one-shot HTTP listener on 127.0.0.1 for the browser sign-in's callback.
// It reads one request line per connection, answers with a whole response
// and "Connection: close", and serves nothing else.
namespace ZidiLoopbackHTTP {

using Result = ZidiExpected<ZidiLoopbackCallbackHit, ZidiCreditsError>;

// A listening socket on 127.0.0.1 at a port the system picks (backlog 8).
ZidiExpected<ZidiLoopbackListener, ZidiCreditsError> bindEphemeralLoopback();

// Blocks until a callback with a code and the expected state arrives, the
// time is up, the signal is cancelled, or the portal reports an error.
// Probes, unreadable requests and callbacks without a code are answered and
// the wait goes on. Closes neither the listener nor the signal.
Result blockingAcceptLoop(int listenFD, const QString &expectedState, double timeoutSeconds,
                          const std::shared_ptr<ZidiLoopbackCancelSignal> &cancelSignal);

// Runs the loop on a thread of its own (it may block for minutes) and hands
// the result to `completion` on `context`'s thread; dropped when `context`
// is gone (the hit's connection is then closed).
void awaitCallback(int listenFD, const QString &expectedState, double timeoutSeconds,
                   const std::shared_ptr<ZidiLoopbackCancelSignal> &cancelSignal, QObject *context,
                   std::function<void(Result)> completion);

// The target of the request line (path and query); nothing when the line
// cannot be read or is not UTF-8.
std::optional<QString> readRequestTarget(int clientFD);
// Writes all of `bytes`, stopping silently at the first failed write; never
// raises SIGPIPE.
void writeRawResponse(int clientFD, const QByteArray &bytes);
// A complete response with a small HTML result page.
QByteArray htmlResponse(int status, const QString &reason, const QString &title, const QString &message,
                        const QString &accentColor);

} // namespace ZidiLoopbackHTTP
