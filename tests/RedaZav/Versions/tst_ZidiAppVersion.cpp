/*
 * Checks how a version number and a build number are chosen from loosely typed values, with
 * fallbacks for unusable ones, and how the result is shown or turned into a semantic version. The
 * resolve rows feed QVariants in, since the values may be absent or of the wrong type.
 */
#include "RedaZav/Versions/ZidiAppVersion.h"

#include "ZidiBuildInfo.h"

#include <QTest>

class tst_ZidiAppVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data();
    void resolve();
    void currentIsTheConfiguredVersion();
    void displayForms();
    void semVer();
};

void tst_ZidiAppVersion::resolve_data()
{
    QTest::addColumn<QVariant>("shortVersion");
    QTest::addColumn<QVariant>("build");
    QTest::addColumn<QString>("expectedShort");
    QTest::addColumn<QString>("expectedBuild");

    QTest::newRow("both present") << QVariant("2.1.0") << QVariant("42") << "2.1.0" << "42";
    QTest::newRow("trimmed") << QVariant(" 2.1.0\n") << QVariant("\t42 ") << "2.1.0" << "42";
    // Trimming comes before the test for emptiness, so three spaces count as missing and give the
    // fallback 1.0.0.
    QTest::newRow("short only spaces") << QVariant("   ") << QVariant("42") << "1.0.0" << "42";
    QTest::newRow("build missing") << QVariant("2.1.0") << QVariant() << "2.1.0" << "100";
    // The number 42 could be converted to text, but a value that is not text counts as missing, so
    // the build becomes 100.
    QTest::newRow("build not text") << QVariant("2.1.0") << QVariant(42) << "2.1.0" << "100";
    QTest::newRow("both empty") << QVariant("") << QVariant("") << "1.0.0" << "100";
}

void tst_ZidiAppVersion::resolve()
{
    QFETCH(QVariant, shortVersion);
    QFETCH(QVariant, build);
    QFETCH(QString, expectedShort);
    QFETCH(QString, expectedBuild);
    const ZidiAppVersion version = ZidiAppVersion::resolve(shortVersion, build);
    QCOMPARE(version.shortVersion, expectedShort);
    QCOMPARE(version.buildNumber, expectedBuild);

    // Fallbacks are used exactly as passed.
    QCOMPARE(ZidiAppVersion::resolve(QVariant(), QVariant(), QStringLiteral(" 9 "), QStringLiteral(" b ")),
             (ZidiAppVersion{QStringLiteral(" 9 "), QStringLiteral(" b ")}));
}

void tst_ZidiAppVersion::currentIsTheConfiguredVersion()
{
    const ZidiAppVersion version = ZidiAppVersion::current();
    // The configured text is trimmed here too, because resolved values carry no surrounding
    // whitespace.
    QCOMPARE(version.shortVersion, QStringLiteral(ZIDI_APP_VERSION).trimmed());
    QVERIFY(!version.buildNumber.isEmpty());
}

void tst_ZidiAppVersion::displayForms()
{
    const ZidiAppVersion version{QStringLiteral("1.4.0"), QStringLiteral("27")};
    QCOMPARE(version.tag(), QStringLiteral("v1.4.0"));
    QCOMPARE(version.detailedDisplay(), QStringLiteral("v1.4.0 (27)"));
}

void tst_ZidiAppVersion::semVer()
{
    QCOMPARE(ZidiAppVersion({QStringLiteral("1.4.0"), QStringLiteral("1")}).semVer(), ZidiSemVer(1, 4, 0));
    // Two pieces are too few for a semantic version, so the result is empty instead of 2.0.0.
    QVERIFY(!ZidiAppVersion({QStringLiteral("2.0"), QStringLiteral("1")}).semVer());
}

// Nothing here draws, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(tst_ZidiAppVersion)
#include "tst_ZidiAppVersion.moc"
