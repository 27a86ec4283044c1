#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QTest>

// The keyring daemon restarts under a running app (a crash, a session
// update): saves and loads reach the new daemon instead of failing for the
// rest of the run. Runs its own bus and keyring, since restarting the shared
// one would break other tests.
class tst_ZidiKeychainStoreRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void savesAndLoadsReachARestartedDaemon();

private:
    ZidiPrivateKeyring m_keyring;
};

void tst_ZidiKeychainStoreRestart::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
}

void tst_ZidiKeychainStoreRestart::savesAndLoadsReachARestartedDaemon()
{
    const QString service = QStringLiteral("com.zezuvaded.test.restart");
    // The same password each time unlocks the keyring the first run created.
    QVERIFY(m_keyring.start("restart-test"));
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-before"), service, QStringLiteral("openAI")));
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), QStringLiteral("sk-before"));

    // Both blocking: as in an app whose keyring calls come from a worker,
    // nothing tells the library's cached connection that the daemon went
    // away and came back.
    QVERIFY(m_keyring.stop());
    QVERIFY(m_keyring.start("restart-test"));

    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), QStringLiteral("sk-before"));
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-after"), service, QStringLiteral("openAI"));
    QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().description()));
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), QStringLiteral("sk-after"));

    // And once more: the first restart's recovery leaves nothing stale behind.
    QVERIFY(m_keyring.stop());
    QVERIFY(m_keyring.start("restart-test"));
    ZidiKeychainStore::remove(service, QStringLiteral("openAI"));
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreRestart)
#include "tst_ZidiKeychainStoreRestart.moc"
