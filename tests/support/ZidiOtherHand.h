#pragma once

#include "tests/support/ZidiX11TestClient.h"

#include <QtGlobal>

#include <thread>

// The user's other hand, quick as no person is: it lets Super and Alt go on
// `keyboard` the moment it sees `key` go down on any keyboard (the first key
// of a paste), so that they come up while a paste's keys are being sent.
// It watches from its construction, in a thread of its own, and gives up
// after `waitMs` without that press.
class ZidiOtherHand
{
public:
    ZidiOtherHand(ZidiX11TestClient::Keyboard keyboard, quint32 key, int waitMs);
    // Waits as join() does.
    ~ZidiOtherHand();
    ZidiOtherHand(const ZidiOtherHand &) = delete;
    ZidiOtherHand &operator=(const ZidiOtherHand &) = delete;

    // Waits until the hand has let go, or given up; whether it let go.
    bool join();

private:
    ZidiX11TestClient m_client;
    bool m_letGo = false;
    std::thread m_thread;
};
