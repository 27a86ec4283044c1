/*
 * Exercises saving, loading and removing secrets against a running Secret Service, the keyring
 * interface of Linux desktops. Before each test function and data row, init() picks a fresh random
 * service name, and cleanup() removes what was saved under it, so no run meets another's items.
 * One test also looks through the secret-tool program, to see the stored item from outside the
 * store's own code.
 */
#include "RedaZav/Keychain/ZidiKeychainStore.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

class tst_ZidiKeychainStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void secretRoundTrips_data();
    void secretRoundTrips();
    void savingAgainReplacesTheOneItem();
    void accountsAreSeparate();
    void missingItemsLoadNothingAndDeleteQuietly();

private:
    QString m_service;
};

static QByteArray secretTool(const QStringList &arguments)
{
    // Only standard output comes back, so a tool that fails shows up as text that does not match.
    // The marker returned on a timeout or a failed start matches none of the expected values
    // either.
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(15000))
        return "<secret-tool did not finish>";
    return process.readAllStandardOutput();
}

void tst_ZidiKeychainStore::init()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    // Tests share the keyring with other test programs: a service of our own.
    m_service = QStringLiteral("com.zezuvaded.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void tst_ZidiKeychainStore::cleanup()
{
    // Every account name a test saves under must be listed here, or its item stays behind in the
    // shared keyring.
    for (const char *account : {"openAI", "ollama"})
        ZidiKeychainStore::remove(m_service, QLatin1String(account));
}

void tst_ZidiKeychainStore::secretRoundTrips_data()
{
    QTest::addColumn<QString>("secret");

    QTest::newRow("api key") << QStringLiteral("sk-test-0123456789abcdef");
    QTest::newRow("non-ascii") << QStringLiteral("şifre-ĞÜÇ-密钥-🔑");
    QTest::newRow("empty is stored, not removed") << QString();
    QTest::newRow("surrounding spaces kept") << QStringLiteral("  padded \n");
}

void tst_ZidiKeychainStore::secretRoundTrips()
{
    QFETCH(QString, secret);

    const auto saved = ZidiKeychainStore::save(secret, m_service, QStringLiteral("openAI"));
    QVERIFY2(saved, qPrintable(saved.error().description()));
    const std::optional<QString> loaded = ZidiKeychainStore::load(m_service, QStringLiteral("openAI"));
    // Must come before the comparison, which dereferences the optional.
    QVERIFY(loaded);
    QCOMPARE(*loaded, secret);
}

void tst_ZidiKeychainStore::savingAgainReplacesTheOneItem()
{
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("first"), m_service, QStringLiteral("openAI")));
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("second"), m_service, QStringLiteral("openAI")));
    QCOMPARE(ZidiKeychainStore::load(m_service, QStringLiteral("openAI")), QStringLiteral("second"));

    // What the desktop's own tools see: one item, found by its two attributes.
    const QByteArray found = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                         m_service, QStringLiteral("account"), QStringLiteral("openAI")});
    // The tool prints one such line per item, so a save that added a second copy would give 2.
    QCOMPARE(found.count("secret = "), 1);
    QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), m_service, QStringLiteral("account"),
                         QStringLiteral("openAI")}),
             QByteArray("second"));
}

void tst_ZidiKeychainStore::accountsAreSeparate()
{
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("key-a"), m_service, QStringLiteral("openAI")));
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("key-b"), m_service, QStringLiteral("ollama")));
    // Both accounts are filled first: a removal that matched the service alone would take key-b
    // too, and the last check would fail.
    ZidiKeychainStore::remove(m_service, QStringLiteral("openAI"));
    QCOMPARE(ZidiKeychainStore::load(m_service, QStringLiteral("openAI")), std::nullopt);
    QCOMPARE(ZidiKeychainStore::load(m_service, QStringLiteral("ollama")), QStringLiteral("key-b"));
}

void tst_ZidiKeychainStore::missingItemsLoadNothingAndDeleteQuietly()
{
    // Nothing was saved under this fresh service name, so the item is truly absent.
    QCOMPARE(ZidiKeychainStore::load(m_service, QStringLiteral("openAI")), std::nullopt);
    ZidiKeychainStore::remove(m_service, QStringLiteral("openAI"));
    QCOMPARE(ZidiKeychainStore::load(m_service, QStringLiteral("openAI")), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_ZidiKeychainStore)
#include "tst_ZidiKeychainStore.moc"
