/*
 * Writes a bus configuration into a temporary directory, runs dbus-daemon on it as a child
 * process, and keeps the address the daemon prints.
 */
#include "ZidiPrivateSessionBus.h"

#include <QFile>

ZidiPrivateSessionBus::~ZidiPrivateSessionBus()
{
    // Runs before the members are destroyed, so the daemon is asked to end while its socket
    // directory still exists.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

bool ZidiPrivateSessionBus::start()
{
    if (!m_dir.isValid())
        return false;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
               + QFile::encodeName(m_dir.filePath(QStringLiteral("bus")))
               + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing flushes the configuration to disk before the daemon reads it.
    file.close();

    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(startWaitMs))
        return false;
    // Blocks without an event loop until a whole line is there, since output may arrive in parts;
    // the timeout applies to each wait.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(startWaitMs))
            return false;
    }
    m_address = m_daemon.readLine().trimmed();
    return m_address.startsWith("unix:");
}
