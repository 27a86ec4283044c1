#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own, with no activatable services: only
// what the test starts on it is there. A child process, ended by its pid.
class ZidiPrivateSessionBus
{
public:
    ZidiPrivateSessionBus() = default;
    ~ZidiPrivateSessionBus();
    ZidiPrivateSessionBus(const ZidiPrivateSessionBus &) = delete;
    ZidiPrivateSessionBus &operator=(const ZidiPrivateSessionBus &) = delete;

    // How long a service the test starts (this bus, a daemon on it) gets to
    // come up: on a busy machine a start has taken over ten seconds.
    static constexpr int startWaitMs = 60000;

    // Starts the bus; false (with a warning) when it does not come up.
    bool start();
    // The address for DBUS_SESSION_BUS_ADDRESS.
    QByteArray address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};
