#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QTest>

using namespace std::chrono_literals;

// A keyring daemon that stops answering (stopped, swapped out, deadlocked)
// keeps its name on the bus, so every request waits for its D-Bus timeout.
// Each call gives up at its time limit instead, and the store works again
// once the daemon answers. Runs its own bus and keyring, stopped with
// SIGSTOP; the limit is set short so the test stays quick.
class tst_ZidiKeychainStoreHung : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void callsGiveUpAtTheirLimit();

private:
    ZidiPrivateKeyring m_keyring;
};

void tst_ZidiKeychainStoreHung::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
    QVERIFY(m_keyring.start("hung-test"));
}

void tst_ZidiKeychainStoreHung::cleanupTestCase()
{
    m_keyring.resume();
}

void tst_ZidiKeychainStoreHung::callsGiveUpAtTheirLimit()
{
    const QString service = QStringLiteral("com.zezuvaded.test.hung");
    const QString account = QStringLiteral("openAI");
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-kept"), service, account));
    QCOMPARE(ZidiKeychainStore::load(service, account), QStringLiteral("sk-kept"));

    const auto previousLimit = ZidiKeychainStore::timeLimit();
    ZidiKeychainStore::setTimeLimit(500ms);
    QVERIFY(m_keyring.pause());
    QCOMPARE(ZidiKeychainStore::load(service, account), std::nullopt);
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-new"), service, account);
    ZidiKeychainStore::remove(service, account);
    QVERIFY(m_keyring.resume());
    ZidiKeychainStore::setTimeLimit(previousLimit);

    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, ZidiKeychainError::Kind::timedOut);
    QCOMPARE(saved.error().description(),
             QStringLiteral("The keyring service did not answer in time, so the key was not saved."));
    // Nothing was lost, and the same connection serves again.
    QCOMPARE(ZidiKeychainStore::load(service, account), QStringLiteral("sk-kept"));
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-later"), service, account));
    QCOMPARE(ZidiKeychainStore::load(service, account), QStringLiteral("sk-later"));
    ZidiKeychainStore::remove(service, account);
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreHung)
#include "tst_ZidiKeychainStoreHung.moc"
