#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>

// A locked keyring is never unlocked behind the user's back: no prompt, no
// secret, and a save that says why. Runs its own bus and keyring (locking the
// shared one would break other tests); the bus has no prompter, so a code
// path that asked for one would fail differently.
class tst_ZidiKeychainStoreLocked : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lockedKeyringGivesNothingAndRefusesSaves();

private:
    ZidiPrivateKeyring m_keyring;
};

void tst_ZidiKeychainStoreLocked::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
    QVERIFY(m_keyring.start("locked-test"));
}

void tst_ZidiKeychainStoreLocked::lockedKeyringGivesNothingAndRefusesSaves()
{
    const QString service = QStringLiteral("com.zezuvaded.test.locked");
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-kept"), service, QStringLiteral("openAI")));
    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), QStringLiteral("sk-kept"));

    // Locking needs no prompt; the Secret Service's own call.
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000);
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

    QCOMPARE(ZidiKeychainStore::load(service, QStringLiteral("openAI")), std::nullopt);
    const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-new"), service, QStringLiteral("openAI"));
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, ZidiKeychainError::Kind::keyringLocked);
    // A copy the lock keeps is no removal.
    const auto removed = ZidiKeychainStore::remove(service, QStringLiteral("openAI"));
    QVERIFY(!removed);
    QCOMPARE(removed.error().kind, ZidiKeychainError::Kind::keyringLocked);
    QCOMPARE(removed.error().operation, ZidiKeychainError::Operation::remove);

    // The item is still there, untouched, for when the user unlocks.
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                         QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("service"), service}, {QStringLiteral("account"), QStringLiteral("openAI")}});
    const QDBusMessage found = QDBusConnection::sessionBus().call(search, QDBus::Block, 10000);
    QCOMPARE(found.arguments().size(), 2);
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).size(), 0); // unlocked
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1)).size(), 1); // locked
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreLocked)
#include "tst_ZidiKeychainStoreLocked.moc"
