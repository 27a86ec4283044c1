#pragma once

#include "RedaZav/CreditsAccount/ZidiLoopbackHTTP.h"

#include <memory>

// What one browser sign-in holds from the listener's creation to its end:
// the listening socket, the cancel pipe and, once the browser called back,
// its connection. close() shuts each of them once, however often it is
// called; the last owner going away closes whatever is left.
class ZidiBrowserSignIn
{
public:
    ZidiBrowserSignIn(int listenFD, std::shared_ptr<ZidiLoopbackCancelSignal> cancelSignal);
    ~ZidiBrowserSignIn();
    ZidiBrowserSignIn(const ZidiBrowserSignIn &) = delete;
    ZidiBrowserSignIn &operator=(const ZidiBrowserSignIn &) = delete;

    int listenFD() const { return m_listenFD; }
    const std::shared_ptr<ZidiLoopbackCancelSignal> &cancelSignal() const { return m_cancelSignal; }
    void takeClient(int clientFD) { m_clientFD = clientFD; }
    // Writes `response` to the browser's connection, if there is one.
    void answer(const QByteArray &response) const;
    void close();

private:
    int m_listenFD = -1;
    int m_clientFD = -1;
    std::shared_ptr<ZidiLoopbackCancelSignal> m_cancelSignal;
};
