#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ZidiKeychainError::Operation)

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
    void callsGiveUpAtTheirLimit_data();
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

using Operation = ZidiKeychainError::Operation;

void tst_ZidiKeychainStoreHung::callsGiveUpAtTheirLimit_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("description");
    QTest::newRow("save") << Operation::save
                          << "The keyring service did not answer in time, so the key was not saved.";
    // A removal that did not happen is no success, and a read that got no
    // answer is no "no key".
    QTest::newRow("remove") << Operation::remove
                            << "The keyring service did not answer in time, so the key was not removed.";
    QTest::newRow("read") << Operation::read
                          << "The keyring service did not answer in time, so the saved key could not be checked.";
}

void tst_ZidiKeychainStoreHung::callsGiveUpAtTheirLimit()
{
    QFETCH(Operation, operation);
    QFETCH(QString, description);
    const QString service = QStringLiteral("com.zezuvaded.test.hung");
    const QString account = QStringLiteral("openAI");
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-kept"), service, account));
    QCOMPARE(ZidiKeychainStore::load(service, account), QStringLiteral("sk-kept"));

    const auto previousLimit = ZidiKeychainStore::timeLimit();
    ZidiKeychainStore::setTimeLimit(500ms);
    QVERIFY(m_keyring.pause());
    std::optional<ZidiKeychainError> failure;
    switch (operation) {
    case Operation::save:
        if (const auto saved = ZidiKeychainStore::save(QStringLiteral("sk-new"), service, account); !saved)
            failure = saved.error();
        break;
    case Operation::remove:
        if (const auto removed = ZidiKeychainStore::remove(service, account); !removed)
            failure = removed.error();
        break;
    case Operation::read:
        if (const auto found = ZidiKeychainStore::lookup(service, account); !found)
            failure = found.error();
        // The folded read still says "none".
        QCOMPARE(ZidiKeychainStore::load(service, account), std::nullopt);
        break;
    }
    QVERIFY(m_keyring.resume());
    ZidiKeychainStore::setTimeLimit(previousLimit);

    QVERIFY(failure.has_value());
    QCOMPARE(failure->kind, ZidiKeychainError::Kind::timedOut);
    QCOMPARE(failure->operation, operation);
    QCOMPARE(failure->description(), description);
    // Nothing was lost, and the same connection serves again.
    QCOMPARE(ZidiKeychainStore::load(service, account), QStringLiteral("sk-kept"));
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("sk-later"), service, account));
    QCOMPARE(ZidiKeychainStore::lookup(service, account).value(), std::optional(QStringLiteral("sk-later")));
    QVERIFY(ZidiKeychainStore::remove(service, account));
    QCOMPARE(ZidiKeychainStore::lookup(service, account).value(), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStoreHung)
#include "tst_ZidiKeychainStoreHung.moc"
