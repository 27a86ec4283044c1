// Where the credits account lives: the token file's place from arguments and
// environment, the gateway from override, environment and settings, and a
// token file that several apps share without losing each other's keys.
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include "RedaZav/Foundation/ZidiSettings.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

using OptionalText = std::optional<QString>;

const QString gateway = QStringLiteral("https://gw.example.org");
// Tokens are stored under a key that contains the gateway's address without a trailing slash. The
// JSON texts in the tests below spell this key out, so they must change together with it.
const QString tokenKey = QStringLiteral("account-token https://gw.example.org");

// A file that does not hold a JSON object reads as an empty object, so comparing with a filled
// object also proves that the file is well formed.
QJsonObject fileObject(const QString &path)
{
    return QJsonDocument::fromJson(zidiReadFile(path)).object();
}

} // namespace

// Each test gets its own environment object, and the files it writes for the manager lie below
// that environment's root. Tests therefore do not depend on tokens left by earlier ones.
class tst_ZidiCreditsAccountManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void accountFileLocation_data();
    void accountFileLocation();
    void gatewayResolution_data();
    void gatewayResolution();
    void portalPages_data();
    void portalPages();
    void appHeaderNamesThisSystem();
    void savedTokenReadsPrimaryThenLegacy_data();
    void savedTokenReadsPrimaryThenLegacy();
    void saveKeepsOtherKeysSortedAndPrivate();
    void blankTokenChangesNothing();
    void damagedFileIsKeptAside();
    void clearRemovesOnlyThisGatewaysToken();
    void tokenBelongsToItsGateway();
    void folderInPlaceOfTheFile();

private:
    // The default override pins the gateway, so the environment and the settings have no say
    // unless a test builds its own manager.
    std::unique_ptr<ZidiCreditsAccountManager> manager(const QString &gatewayOverride = gateway) const;
    // This path and the next must match the two directories that manager() passes, or the tests
    // would prepare and inspect files the manager does not use.
    QString primary() const { return m_environment->root() + QStringLiteral("/acct/account.json"); }
    QString legacy() const { return m_environment->root() + QStringLiteral("/legacy/account.json"); }

    std::unique_ptr<ZidiTestEnvironment> m_environment;
};

// Qt Test calls this before every test function and again before every data row, so variables and
// files from one row do not reach the next.
void tst_ZidiCreditsAccountManager::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // Variables from the shell that starts the tests would otherwise decide the gateway or the
    // file's place and break the rows that expect defaults.
    for (const char *name : {"ZEZUVADED_API_URL", "ZEZUVADED_ACCOUNT_DIR", "DEDOVARE_ACCOUNT_DIR"})
        m_environment->unset(name);
}

void tst_ZidiCreditsAccountManager::cleanup()
{
    // Ends the old environment before init() builds the next one. Left to the assignment in
    // init(), the new object would be constructed while the old one was still alive.
    m_environment.reset();
}

// Gives the primary and the legacy file separate directories, so a test can tell which of the two
// was read or written.
std::unique_ptr<ZidiCreditsAccountManager> tst_ZidiCreditsAccountManager::manager(const QString &gatewayOverride) const
{
    return std::make_unique<ZidiCreditsAccountManager>(m_environment->root() + QStringLiteral("/acct"),
                                                       m_environment->root() + QStringLiteral("/legacy"), gatewayOverride);
}

void tst_ZidiCreditsAccountManager::accountFileLocation_data()
{
    QTest::addColumn<OptionalText>("accountDirectory");
    // An empty but non-null value is different: it sets the variable to an empty text.
    QTest::addColumn<QByteArray>("zezuvadedVariable"); // null: unset
    QTest::addColumn<QByteArray>("dedovareVariable");
    // Qt Test calls the _data function before init(), when no environment exists yet. The data
    // home is unknown at that point, so the test itself completes relative paths.
    QTest::addColumn<QString>("expectedPrimary"); // relative to the data home, or absolute
    QTest::addColumn<OptionalText>("expectedLegacy");

    const QString suite = QStringLiteral("ZezuvadEd/account.json");
    const OptionalText suiteLegacy = QStringLiteral("com.dedovare.dedovare/account.json");
    QTest::newRow("nothing set") << OptionalText() << QByteArray() << QByteArray() << suite << suiteLegacy;
    // Two blanks still count as set, so the older variable is not consulted. Being blank, the
    // value names no directory either, and the default places apply.
    QTest::newRow("blank newer variable hides the older one")
        << OptionalText() << QByteArray("  ") << QByteArray("/tmp/older") << suite << suiteLegacy;
    // A directory that is named explicitly, by variable or argument, has no legacy file beside it.
    // Only the default place has one.
    QTest::newRow("older variable alone") << OptionalText() << QByteArray() << QByteArray("/tmp/older")
                                          << QStringLiteral("/tmp/older/account.json") << OptionalText();
    QTest::newRow("newer variable") << OptionalText() << QByteArray("/tmp/newer") << QByteArray("/tmp/older")
                                    << QStringLiteral("/tmp/newer/account.json") << OptionalText();
    // The argument is taken before either variable is considered, and it too switches the legacy
    // file off.
    QTest::newRow("argument wins over the variables")
        << OptionalText(QStringLiteral("/tmp/arg")) << QByteArray("/tmp/newer") << QByteArray()
        << QStringLiteral("/tmp/arg/account.json") << OptionalText();
}

void tst_ZidiCreditsAccountManager::accountFileLocation()
{
    QFETCH(OptionalText, accountDirectory);
    QFETCH(QByteArray, zezuvadedVariable);
    QFETCH(QByteArray, dedovareVariable);
    QFETCH(QString, expectedPrimary);
    QFETCH(OptionalText, expectedLegacy);

    // isNull() and not isEmpty(), so that a row could also set a variable to an empty text.
    if (!zezuvadedVariable.isNull())
        m_environment->set("ZEZUVADED_ACCOUNT_DIR", zezuvadedVariable);
    if (!dedovareVariable.isNull())
        m_environment->set("DEDOVARE_ACCOUNT_DIR", dedovareVariable);
    const ZidiCreditsAccountManager subject(accountDirectory);
    // Absolute paths pass through unchanged, and relative ones are placed below the data home of
    // the environment that init() made for this row.
    const auto underDataHome = [this](const QString &path) {
        return QDir::isAbsolutePath(path) ? path : m_environment->dataHome() + u'/' + path;
    };
    QCOMPARE(subject.primaryAccountFile(), underDataHome(expectedPrimary));
    QCOMPARE(subject.legacyAccountFile(),
             expectedLegacy ? OptionalText(underDataHome(*expectedLegacy)) : OptionalText());
}

// The order is override, environment, settings, built-in address. A blank value counts as not
// given and passes the choice on to the next source.
void tst_ZidiCreditsAccountManager::gatewayResolution_data()
{
    QTest::addColumn<OptionalText>("override");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    // The slash is followed by a blank and a line break, so the blanks have to go first; otherwise
    // the slash would not be at the end and would stay.
    QTest::newRow("override trimmed of blanks and slashes")
        << OptionalText(QStringLiteral(" https://o.test/ \n")) << QByteArray("https://env.test") << QVariant()
        << QStringLiteral("https://o.test");
    // Every trailing slash goes, not just one, while the two after the scheme stay.
    QTest::newRow("blank override falls to the environment")
        << OptionalText(QStringLiteral("  ")) << QByteArray("https://env.test//") << QVariant()
        << QStringLiteral("https://env.test");
    // QByteArray("") is not null, so the variable is really set, to nothing. That must not keep
    // the stored address from being used.
    QTest::newRow("settings value without its trailing slash")
        << OptionalText() << QByteArray("") << QVariant(QStringLiteral("https://stored.test/")) << QStringLiteral("https://stored.test");
    QTest::newRow("built-in gateway") << OptionalText() << QByteArray() << QVariant()
                                      << ZidiCreditsAccountManager::defaultGatewayURL();
}

void tst_ZidiCreditsAccountManager::gatewayResolution()
{
    QFETCH(OptionalText, override);
    QFETCH(QByteArray, environment);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);

    if (!environment.isNull())
        m_environment->set("ZEZUVADED_API_URL", environment);
    // An invalid QVariant means that the key is not written at all, which leaves the settings
    // without a gateway.
    if (stored.isValid())
        ZidiSettings::open()->setValue(ZidiCreditsAccountManager::gatewayURLDefaultsKey(), stored);
    QCOMPARE(ZidiCreditsAccountManager::resolvedGatewayURL(override), expected);
}

// The language travels through the table as a plain int and is turned back into a
// ZidiLanguage::Code in the test.
void tst_ZidiCreditsAccountManager::portalPages_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("topUp");
    QTest::addColumn<QString>("budgets");

    // The slash at the end of the base must not be doubled when the page is appended.
    QTest::newRow("Turkish, base with a slash") << "https://portal.test/" << int(ZidiLanguage::tr)
                                                << "https://portal.test/kredi" << "https://portal.test/kullanim";
    // Only Turkish has pages directly below the base here; German has none of its own and is sent
    // to the ones under /en.
    QTest::newRow("German gets the English pages") << "https://portal.test" << int(ZidiLanguage::de)
                                                   << "https://portal.test/en/credits" << "https://portal.test/en/usage";
}

void tst_ZidiCreditsAccountManager::portalPages()
{
    QFETCH(QString, base);
    QFETCH(int, language);
    QFETCH(QString, topUp);
    QFETCH(QString, budgets);

    const ZidiLanguage lang{ZidiLanguage::Code(language)};
    // The functions return an optional URL, so the expected one is wrapped as well to give
    // QCOMPARE the same type on both sides.
    QCOMPARE(ZidiCreditsAccountManager::topUpURL(base, lang), std::optional(QUrl(topUp)));
    QCOMPARE(ZidiCreditsAccountManager::budgetsURL(base, lang), std::optional(QUrl(budgets)));
}

void tst_ZidiCreditsAccountManager::appHeaderNamesThisSystem()
{
    const QString header = ZidiCreditsAccountManager::currentAppHeader();
    // The ending is fixed to Linux, so this test passes on that platform only.
    QVERIFY2(header.endsWith(QStringLiteral(" Linux")), qPrintable(header));
    QVERIFY(header.contains(u'/'));
}

void tst_ZidiCreditsAccountManager::savedTokenReadsPrimaryThenLegacy_data()
{
    QTest::addColumn<QByteArray>("primaryFile"); // null: no file
    QTest::addColumn<QByteArray>("legacyFile");
    QTest::addColumn<OptionalText>("expected");

    // Inside the raw string, \n is a JSON escape, so the token is read with a line break at its
    // end and a blank at its start. The expected value "legacy" shows that reading trims both.
    const QByteArray legacyToken = R"({"account-token https://gw.example.org":" legacy\n"})";
    QTest::newRow("primary wins") << QByteArray(R"({"account-token https://gw.example.org":"p"})") << legacyToken
                                  << OptionalText(QStringLiteral("p"));
    QTest::newRow("blank primary token falls to legacy")
        << QByteArray(R"({"account-token https://gw.example.org":"  "})") << legacyToken << OptionalText(QStringLiteral("legacy"));
    // The number under "n" disqualifies the whole file, although the token in it is a proper text.
    // Every value must be a text for the file to count.
    QTest::newRow("primary not text-only falls to legacy")
        << QByteArray(R"({"account-token https://gw.example.org":"p","n":1})") << legacyToken
        << OptionalText(QStringLiteral("legacy"));
    // The length is given because the data starts with a zero byte. Without it the constructor
    // would stop there and yield an empty array.
    QTest::newRow("binary primary") << QByteArray("\x00\xff\x13", 3) << legacyToken << OptionalText(QStringLiteral("legacy"));
    // A token for a different gateway is not offered as a substitute, so the result is empty and
    // not "o".
    QTest::newRow("only another gateway's token")
        << QByteArray(R"({"account-token https://other.example.org":"o"})") << QByteArray() << OptionalText();
    QTest::newRow("no files") << QByteArray() << QByteArray() << OptionalText();
}

void tst_ZidiCreditsAccountManager::savedTokenReadsPrimaryThenLegacy()
{
    QFETCH(QByteArray, primaryFile);
    QFETCH(QByteArray, legacyFile);
    QFETCH(OptionalText, expected);

    // A null column leaves the file missing, which is a different case from a file that exists but
    // is empty.
    if (!primaryFile.isNull())
        zidiWriteFile(primary(), primaryFile);
    if (!legacyFile.isNull())
        zidiWriteFile(legacy(), legacyFile);
    QCOMPARE(manager()->savedToken(), expected);
}

// Saving reads the existing file, replaces only this gateway's entry and writes everything back.
// Apps that share the file would lose their keys if it were written from scratch.
void tst_ZidiCreditsAccountManager::saveKeepsOtherKeysSortedAndPrivate()
{
    zidiWriteFile(primary(), R"({"zz-other-app":"keep me","account-token https://old.example.org":"old"})");
    const auto subject = manager();
    QVERIFY(subject->saveToken(QStringLiteral("  new-token\n")));
    // The blanks and the line break around the token are trimmed before it is stored.
    QCOMPARE(subject->savedToken(), OptionalText(QStringLiteral("new-token")));

    const QByteArray written = zidiReadFile(primary());
    // Comparing the whole object catches a lost key as well as an unexpected extra one.
    QCOMPARE(fileObject(primary()),
             QJsonObject({{"zz-other-app", "keep me"}, {"account-token https://old.example.org", "old"}, {tokenKey, "new-token"}}));
    // Sorted keys, pretty-printed.
    QVERIFY(written.indexOf("account-token https://gw") < written.indexOf("account-token https://old"));
    QVERIFY(written.indexOf("account-token https://old") < written.indexOf("zz-other-app"));
    QVERIFY(written.contains("\n    \""));
    // Only the owner may read or write the file, and only the owner may enter its directory,
    // because the tokens are stored as plain text.
    QCOMPARE(zidiFileMode(primary()), 0600);
    QCOMPARE(zidiFileMode(QFileInfo(primary()).path()), 0700);
    // The legacy file is kept in step, created private too.
    QCOMPARE(fileObject(legacy()), QJsonObject({{tokenKey, "new-token"}}));
    QCOMPARE(zidiFileMode(legacy()), 0600);
}

// A blank token is not an error: saving reports success but writes nothing. The primary file keeps
// its exact bytes, and no legacy file appears.
void tst_ZidiCreditsAccountManager::blankTokenChangesNothing()
{
    zidiWriteFile(primary(), R"({"k":"v"})");
    QVERIFY(manager()->saveToken(QStringLiteral(" \n ")));
    QCOMPARE(zidiReadFile(primary()), QByteArray(R"({"k":"v"})"));
    QVERIFY(!QFileInfo::exists(legacy()));
}

// A truncated file cannot be merged, and overwriting it would destroy the sibling app's key.
// Saving therefore moves the old content to a neighbouring file and starts a new one with just
// this token.
void tst_ZidiCreditsAccountManager::damagedFileIsKeptAside()
{
    const QByteArray damaged = R"({"sibling-app":"its key", "truncated)";
    zidiWriteFile(primary(), damaged);
    QVERIFY(manager()->saveToken(QStringLiteral("t")));
    QCOMPARE(fileObject(primary()), QJsonObject({{tokenKey, "t"}}));
    const QStringList aside = QDir(QFileInfo(primary()).path()).entryList({QStringLiteral("account.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    // The copy must match byte for byte, so that the keys in it can still be recovered by hand.
    QCOMPARE(zidiReadFile(QFileInfo(primary()).path() + u'/' + aside.first()), damaged);
}

void tst_ZidiCreditsAccountManager::clearRemovesOnlyThisGatewaysToken()
{
    const auto subject = manager();
    QVERIFY(subject->saveToken(QStringLiteral("t")));
    // Gives the legacy file a second key, to show that clearing removes one entry and not the
    // whole file.
    zidiWriteFile(legacy(), QJsonDocument(QJsonObject{{tokenKey, "t"}, {"other", "o"}}).toJson());
    QVERIFY(subject->clearLocalToken());
    QCOMPARE(subject->savedToken(), OptionalText());
    QCOMPARE(fileObject(legacy()), QJsonObject({{"other", "o"}}));
    // A damaged file is left as it is.
    zidiWriteFile(primary(), "not json");
    // Clearing reports success here too. A file that cannot be parsed yields no token, and
    // rewriting it would lose whatever else it holds.
    QVERIFY(subject->clearLocalToken());
    QCOMPARE(zidiReadFile(primary()), QByteArray("not json"));
}

void tst_ZidiCreditsAccountManager::tokenBelongsToItsGateway()
{
    QVERIFY(manager()->saveToken(QStringLiteral("t")));
    // The files are the same, but the key contains the gateway's address, so a token is not handed
    // to a gateway it was not saved for.
    QCOMPARE(manager(QStringLiteral("https://moved.example.org"))->savedToken(), OptionalText());
    // Without an override the environment decides, read at each call.
    const ZidiCreditsAccountManager following(m_environment->root() + QStringLiteral("/acct"));
    // The added slash is dropped before the key is built, so the token saved under the address
    // without a slash is found.
    m_environment->set("ZEZUVADED_API_URL", gateway.toUtf8() + '/');
    QCOMPARE(following.savedToken(), OptionalText(QStringLiteral("t")));
    // The same manager object is asked again. Had it kept the address from its construction or
    // from the first call, it would still return "t".
    m_environment->set("ZEZUVADED_API_URL", "https://elsewhere.example.org");
    QCOMPARE(following.savedToken(), OptionalText());
}

// A directory stands where the primary file should be, so that file can be neither read nor
// replaced.
void tst_ZidiCreditsAccountManager::folderInPlaceOfTheFile()
{
    QVERIFY(QDir().mkpath(primary()));
    const auto subject = manager();
    QCOMPARE(subject->savedToken(), OptionalText());
    // Saving reports failure as soon as the primary file cannot be written, but the legacy file is
    // written all the same. The result false therefore does not mean that no token was stored.
    QVERIFY(!subject->saveToken(QStringLiteral("t")));
    QVERIFY(QFileInfo(primary()).isDir());
    QCOMPARE(subject->savedToken(), OptionalText(QStringLiteral("t"))); // from the legacy file
}

// Needs no display, as with any test that runs on QCoreApplication. The include below brings in
// the meta-object code for the class defined in this source file.
QTEST_GUILESS_MAIN(tst_ZidiCreditsAccountManager)
#include "tst_ZidiCreditsAccountManager.moc"
