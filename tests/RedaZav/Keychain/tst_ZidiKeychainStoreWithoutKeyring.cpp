#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QTest>

// A Secret Service with no keyring of the user's (a session that never
// created one): a save says there is no default keyring and how to make
// one, not that a keyring is locked. Runs its own bus and keyring daemon.
class tst_ZidiKeychainStoreWithoutKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveSaysThereIsNoDefaultKeyring();

private:
    ZidiPrivateKeyring m_keyring;
};

void tst_ZidiKeychainStoreWithoutKeyring::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
    QVERIFY(m_keyring.startWithoutKeyring());
}

void tst_ZidiKeychainStoreWithoutKeyring::saveSaysThereIsNoDefaultKeyring()
{
    const QString service = QStringLiteral("com.zezuvaded.test.nokeyring");
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-1"), service, QStringLiteral("openAI"));
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, ZidiKeychainError::Kind::noDefaultKeyring);
    QCOMPARE(saved.error().description(),
             QStringLiteral("There is no default keyring, so the key was not saved. Create one in your desktop's "
                            "passwords and keys manager, then try again."));
    QVERIFY(!saved.error().description().contains(QStringLiteral("nlock")));
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreWithoutKeyring)
#include "tst_ZidiKeychainStoreWithoutKeyring.moc"
