#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QProcess>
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
    void cleanupTestCase();
    void lockedKeyringGivesNothingAndRefusesSaves();

private:
    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    QProcess m_keyring;
};

void tst_ZidiKeychainStoreLocked::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_bus.start());
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    const QString runtime = m_environment.root() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    QVERIFY(m_keyring.waitForStarted());
    m_keyring.write("locked-test");
    m_keyring.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(
        ZidiKeychainStore::save(QStringLiteral("probe"), QStringLiteral("com.zezuvaded.test.locked"),
                                QStringLiteral("probe")),
        10000);
}

void tst_ZidiKeychainStoreLocked::cleanupTestCase()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        m_keyring.waitForFinished(5000);
    }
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
    ZidiKeychainStore::remove(service, QStringLiteral("openAI"));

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
