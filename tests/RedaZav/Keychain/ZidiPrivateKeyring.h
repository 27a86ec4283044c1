#pragma once

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

// A gnome-keyring Secret Service of the test's own, on a session bus of its
// own, for tests that lock or restart it (doing that to the shared one would
// break other tests). Construct it before anything connects to the bus: it
// points this process at the private bus and runtime folder.
class ZidiPrivateKeyring
{
public:
    ZidiPrivateKeyring() = default;
    ~ZidiPrivateKeyring() { stop(); }
    ZidiPrivateKeyring(const ZidiPrivateKeyring &) = delete;
    ZidiPrivateKeyring &operator=(const ZidiPrivateKeyring &) = delete;

    // The bus and the folders; false when the bus does not come up.
    bool prepare()
    {
        if (!m_bus.start())
            return false;
        m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        const QString runtime = m_environment.root() + QStringLiteral("/runtime");
        if (!QDir().mkpath(runtime)
            || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        return true;
    }

    // Starts the daemon, which unlocks (or first creates) the login keyring
    // with `password`, and waits until its name is on the bus. The waits
    // block without running the event loop.
    bool start(const QByteArray &password)
    {
        m_daemon.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                                QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted())
            return false;
        m_daemon.write(password);
        if (!m_daemon.waitForBytesWritten())
            return false;
        m_daemon.closeWriteChannel();
        return QProcess::execute(QStringLiteral("gdbus"),
                                 {QStringLiteral("wait"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                                  QStringLiteral("10"), QStringLiteral("org.freedesktop.secrets")})
            == 0;
    }

    // Ends the daemon; its name is gone from the bus on return.
    bool stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return true;
        m_daemon.terminate();
        return m_daemon.waitForFinished(5000);
    }

private:
    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    QProcess m_daemon;
};
