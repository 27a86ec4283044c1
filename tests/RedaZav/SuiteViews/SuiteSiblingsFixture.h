#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include <memory>
#include <vector>

// Answers org.freedesktop.Application.Activate for a sibling this test
// process pretends to be, and counts the calls (a "bring to front").
class ZidiActivationCatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    int activations = 0;

public Q_SLOTS:
    void Activate(const QVariantMap &) { ++activations; }
};

// The suite's siblings as the quick-action views meet them, all real: a
// session bus of the test's own, desktop entries in the test's data folder,
// tools in $HOME/.local/bin, a sibling process (zidi_suite_peer) that
// listens for its commands. Make one in initTestCase, before anything
// touches the session bus; reset() between test functions.
class SuiteSiblingsFixture
{
public:
    bool start()
    {
        if (!m_bus.start())
            return false;
        m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        m_environment.set("XDG_DATA_DIRS", QFile::encodeName(m_environment.root() + QStringLiteral("/system-data")));
        return QDBusConnection::sessionBus().isConnected();
    }

    ZidiTestEnvironment &environment() { return m_environment; }
    QString recordPath() const { return m_environment.root() + QStringLiteral("/peer-record.txt"); }
    static QString peerProgram() { return QStringLiteral(ZIDI_SUITE_PEER); }

    // A desktop entry for `app` whose Exec line is `exec`.
    void install(ZidiSuiteApp app, const QByteArray &exec)
    {
        zidiWriteFile(m_environment.dataHome() + QStringLiteral("/applications/") + app.fileStem() + QStringLiteral(".desktop"),
                      "[Desktop Entry]\nType=Application\nName=" + app.rawValue().toUtf8() + "\nExec=" + exec + '\n');
    }
    // Installed, and started as a peer that records the first command it gets.
    void installPeer(ZidiSuiteApp app)
    {
        install(app, '"' + QFile::encodeName(peerProgram()) + "\" listen " + app.rawValue().toUtf8() + " \""
                         + QFile::encodeName(recordPath()) + "\" --once");
    }
    // The app's command-line tool: a shell script with `body`.
    QString installTool(ZidiSuiteApp app, const QByteArray &body)
    {
        const QString path = m_environment.root() + QStringLiteral("/.local/bin/") + app.cliBinaryNames().constFirst();
        zidiWriteFile(path, "#!/bin/sh\n" + body + '\n', QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A running sibling in its own process, owning the app's bus name.
    bool startPeer(ZidiSuiteApp app)
    {
        auto peer = std::make_unique<QProcess>();
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->start(peerProgram(), {QStringLiteral("listen"), app.rawValue(), recordPath(), QStringLiteral("--own-name")});
        if (!peer->waitForStarted(10000))
            return false;
        m_peers.push_back(std::move(peer));
        return QTest::qWaitFor([&] { return recordLines().contains("ready") && app.isRunning(); }, 10000);
    }

    // This process plays the running `app`: owns its name and answers Activate.
    bool actAs(ZidiSuiteApp app, ZidiActivationCatcher *catcher)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString path = QStringLiteral("/") + app.bundleIdentifier().replace(u'.', u'/');
        return bus.registerObject(path, catcher, QDBusConnection::ExportAllSlots)
            && bus.interface()->registerService(app.bundleIdentifier()).isValid();
    }
    void stopActing(ZidiSuiteApp app)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/") + app.bundleIdentifier().replace(u'.', u'/'));
        bus.interface()->unregisterService(app.bundleIdentifier());
    }

    QList<QByteArray> recordLines() const { return zidiReadFile(recordPath()).split('\n'); }
    QList<ZidiSuiteCommandEnvelope> recordedCommands() const
    {
        QList<ZidiSuiteCommandEnvelope> commands;
        for (const QByteArray &line : recordLines()) {
            if (line.startsWith("command ")) {
                if (auto envelope = ZidiSuiteCommandEnvelope::decode(line.mid(8)))
                    commands << *envelope;
            }
        }
        return commands;
    }

    // No siblings, tools, peers or commands left from the last test.
    void reset()
    {
        for (const auto &peer : m_peers) {
            peer->terminate();
            peer->waitForFinished(10000);
        }
        m_peers.clear();
        QDir(m_environment.dataHome() + QStringLiteral("/applications")).removeRecursively();
        QDir(m_environment.root() + QStringLiteral("/.local/bin")).removeRecursively();
        const QString commands = ZidiSuiteCommandBus::shared().commandsDirectory();
        QFile::remove(commands);
        QDir(commands).removeRecursively();
        QFile::remove(recordPath());
    }

private:
    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    std::vector<std::unique_ptr<QProcess>> m_peers;
};
