#pragma once

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

#include <signal.h>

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
    bool start(const QByteArray &password) { return launch(password); }
    // Starts the daemon without any keyring of the user's: there is no
    // default keyring (as in a session that never made one).
    bool startWithoutKeyring() { return launch(std::nullopt); }

    // Stops the daemon (SIGSTOP) while it keeps its name on the bus: every
    // call to it waits, as with a hung keyring; resume() lets it go on.
    bool pause() { return signal(SIGSTOP); }
    bool resume() { return signal(SIGCONT); }

    // Ends the daemon; its name is gone from the bus on return.
    bool stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return true;
        resume();
        m_daemon.terminate();
        return m_daemon.waitForFinished(5000);
    }

private:
    bool launch(const std::optional<QByteArray> &password)
    {
        m_daemon.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (password)
            arguments.insert(1, QStringLiteral("--unlock"));
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!m_daemon.waitForStarted())
            return false;
        if (password) {
            m_daemon.write(*password);
            if (!m_daemon.waitForBytesWritten())
                return false;
        }
        m_daemon.closeWriteChannel();
        return QProcess::execute(QStringLiteral("gdbus"),
                                 {QStringLiteral("wait"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                                  QString::number(ZidiPrivateSessionBus::startWaitMs / 1000),
                                  QStringLiteral("org.freedesktop.secrets")})
            == 0;
    }

    bool signal(int number)
    {
        return m_daemon.state() == QProcess::Running && ::kill(pid_t(m_daemon.processId()), number) == 0;
    }

    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    QProcess m_daemon;
};
