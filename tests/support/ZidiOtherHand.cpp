#include "ZidiOtherHand.h"

#include <X11/keysym.h>

ZidiOtherHand::ZidiOtherHand(ZidiX11TestClient::Keyboard keyboard, quint32 key, int waitMs) : m_client(keyboard)
{
    // Watching before the caller goes on, so that no press is missed.
    m_client.watchKeyPresses();
    m_thread = std::thread([this, key, waitMs] {
        if (!m_client.waitForKeyPress(key, waitMs))
            return;
        m_client.release(XK_Alt_L);
        m_client.release(XK_Super_L);
        m_client.sync();
        m_letGo = true;
    });
}

ZidiOtherHand::~ZidiOtherHand()
{
    join();
}

bool ZidiOtherHand::join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_letGo;
}
