#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// Without a Secret Service nothing may be kept anywhere else: saving fails
// with a clear error and loading finds nothing.
class tst_ZidiKeychainStoreWithoutService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void deadSessionBus();
    void busWithoutSecretService();

private:
    void expectNothingStored();

    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
};

void tst_ZidiKeychainStoreWithoutService::initTestCase()
{
    // Before anything in this process connects to a bus.
    m_environment.set("DBUS_SESSION_BUS_ADDRESS",
                      "unix:path=" + QFile::encodeName(m_environment.root() + QStringLiteral("/no-bus")));
}

void tst_ZidiKeychainStoreWithoutService::expectNothingStored()
{
    const QString service = QStringLiteral("com.zezuvaded.test.noservice");
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-secret"), service, QStringLiteral("openAI"));
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, ZidiKeychainError::Kind::serviceUnavailable);
    QVERIFY(!saved.error().description().isEmpty());
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), std::nullopt);
    // Without a service nothing can be said about a key: no "none", no "removed".
    const auto found = ZidiKeychainStore::lookup(service, QStringLiteral("openAI"));
    QVERIFY(!found);
    QCOMPARE(found.error().kind, ZidiKeychainError::Kind::serviceUnavailable);
    const auto removed = ZidiKeychainStore::remove(service, QStringLiteral("openAI"));
    QVERIFY(!removed);
    QCOMPARE(removed.error().description(),
             QStringLiteral("No keyring service is running, so the key was not removed."));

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
// by activation.
void tst_ZidiKeychainStoreWithoutService::busWithoutSecretService()
{
    QVERIFY(m_bus.start());
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    expectNothingStored();
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreWithoutService)
#include "tst_ZidiKeychainStoreWithoutService.moc"
