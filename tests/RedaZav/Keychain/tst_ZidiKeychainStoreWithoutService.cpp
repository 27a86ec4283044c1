#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Without a Secret Service nothing may be kept anywhere else: saving fails
// with a clear error and loading finds nothing.
class tst_ZidiKeychainStoreWithoutService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deadSessionBus();
    void busWithoutSecretService();

private:
    void expectNothingStored();

    ZidiTestEnvironment m_environment;
    QTemporaryDir m_dir;
    QProcess m_bus;
};

void tst_ZidiKeychainStoreWithoutService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before anything in this process connects to a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
}

void tst_ZidiKeychainStoreWithoutService::cleanupTestCase()
{
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

void tst_ZidiKeychainStoreWithoutService::expectNothingStored()
{
    const QString service = QStringLiteral("com.zezuvaded.test.noservice");
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-secret"), service, QStringLiteral("openAI"));
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, ZidiKeychainError::Kind::serviceUnavailable);
    QVERIFY(!saved.error().description().isEmpty());
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), std::nullopt);
    ZidiKeychainStore::remove(service, QStringLiteral("openAI"));

    // Nothing landed in the (temporary) home and XDG folders as a stand-in store.
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-rlsF"), QStringLiteral("sk-secret"), m_environment.root()});
    QVERIFY(grep.waitForFinished(30000));
    QCOMPARE(grep.readAllStandardOutput(), QByteArray());
}

void tst_ZidiKeychainStoreWithoutService::deadSessionBus()
{
    expectNothingStored();
}

// A desktop whose session bus runs but offers no Secret Service, not even
// by activation (the bus has no service folders).
void tst_ZidiKeychainStoreWithoutService::busWithoutSecretService()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("bus")))
               + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();

    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address")});
    QVERIFY(m_bus.waitForStarted());
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(address.startsWith("unix:"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    expectNothingStored();
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreWithoutService)
#include "tst_ZidiKeychainStoreWithoutService.moc"
