/*
 * Checks the table of known app identities and the two ways a string is turned into one of them.
 * Raw values must match exactly, while resolve() takes looser names such as bundle identifiers,
 * display names and aliases. Both give an empty optional when nothing matches, so the tests
 * compare against two shared constants, this app's identity and no identity.
 */
#include "RedaZav/Identity/ZidiAppIdentity.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<ZidiAppIdentity>)

namespace {

const std::optional<ZidiAppIdentity> s_self = ZidiAppIdentity(ZidiAppIdentity::vozoZodod);
// Typed like s_self because QCOMPARE and the "expected" column need the exact optional type; a
// bare std::nullopt would not fit.
const std::optional<ZidiAppIdentity> s_none;

} // namespace

class tst_ZidiAppIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table();
    void rawValues();
    void resolve_data();
    void resolve();
    void resolveFirst();
};

void tst_ZidiAppIdentity::table()
{
    const QList<ZidiAppIdentity> all = ZidiAppIdentity::allCases();
    QCOMPARE(all.size(), 76);
    // Duplicates collapse in the set, so a final size equal to the table's proves that no two
    // identities share a raw value.
    QSet<QString> slugs;
    const QRegularExpression slugShape(QStringLiteral("^[a-z0-9]{6,16}$"));
    for (const ZidiAppIdentity identity : all) {
        QVERIFY2(slugShape.match(identity.rawValue()).hasMatch(), qPrintable(identity.rawValue()));
        slugs.insert(identity.rawValue());
        QCOMPARE(identity.id(), identity.rawValue());
    }
    QCOMPARE(slugs.size(), 76);
    // This app is drawn by the media family (positions 27 to 42), and not as
    // its fourth member, whose drawing is composed elsewhere.
    const qsizetype self = all.indexOf(ZidiAppIdentity(ZidiAppIdentity::vozoZodod));
    // indexOf() gives -1 for a missing entry, which the lower bound also rejects.
    QVERIFY(self >= 27 && self < 43 && self != 30);
}

void tst_ZidiAppIdentity::rawValues()
{
    QCOMPARE(ZidiAppIdentity(ZidiAppIdentity::vozoZodod).rawValue(), QStringLiteral("vozozodod"));
    QCOMPARE(ZidiAppIdentity(ZidiAppIdentity::zidiRAM).rawValue(), QStringLiteral("zidiram"));
    QCOMPARE(ZidiAppIdentity::fromRawValue(u"vozozodod"), s_self);
    QCOMPARE(ZidiAppIdentity::fromRawValue(u"VozoZodod"), s_none);
    // An alias is no raw value: resolve() accepts "ZidiMemory", but this exact lookup does not.
    QCOMPARE(ZidiAppIdentity::fromRawValue(u"zidimemory"), s_none);
}

void tst_ZidiAppIdentity::resolve_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<ZidiAppIdentity>>("expected");

    QTest::newRow("bundle identifier") << "com.zezuvaded.vozozodod" << s_self;
    QTest::newRow("display name") << "VozoZodod" << s_self;
    QTest::newRow("two words") << "Vozo Zodod" << s_self;
    QTest::newRow("punctuation") << "vozo-zodod_" << s_self;
    // The empty label after the last dot is skipped, leaving "vozozodod"; in "vozozodod.helper"
    // the last label is "helper", which matches nothing.
    QTest::newRow("trailing dot") << "vozozodod." << s_self;
    QTest::newRow("only dots") << "..." << s_none;
    QTest::newRow("no letters") << "!!! ---" << s_none;
    QTest::newRow("empty") << "" << s_none;
    QTest::newRow("unknown") << "com.example.editor" << s_none;
    QTest::newRow("earlier label ignored") << "vozozodod.helper" << s_none;
    QTest::newRow("alias") << "com.zezuvaded.ZidiMemory" << std::optional(ZidiAppIdentity(ZidiAppIdentity::memory));
    QTest::newRow("alias with spaces") << "Zidi Audio Mixer" << std::optional(ZidiAppIdentity(ZidiAppIdentity::zidiMixer));
    QTest::newRow("sibling") << "ZidiRAM" << std::optional(ZidiAppIdentity(ZidiAppIdentity::zidiRAM));
    // The "ö" is not folded to "o", otherwise this name would resolve to this app.
    QTest::newRow("accented letter kept") << QString::fromUtf8("vozozodöd") << s_none;
}

void tst_ZidiAppIdentity::resolve()
{
    QFETCH(QString, name);
    QFETCH(std::optional<ZidiAppIdentity>, expected);
    QCOMPARE(ZidiAppIdentity::resolve(name), expected);
}

void tst_ZidiAppIdentity::resolveFirst()
{
    // List order decides: the unknown and empty names are passed over, and "Zidi Pulse" wins
    // although "VozoZodod" would match too.
    QCOMPARE(ZidiAppIdentity::resolveFirst({"com.example.x", "", "Zidi Pulse", "VozoZodod"}),
             std::optional(ZidiAppIdentity(ZidiAppIdentity::zidiPulse)));
    QCOMPARE(ZidiAppIdentity::resolveFirst({"com.example.x", "tst_ZidiAppIdentity"}), s_none);
    // The framework is built for this app, whatever the process is called.
    QCOMPARE(ZidiAppIdentity::current(), s_self);
}

QTEST_GUILESS_MAIN(tst_ZidiAppIdentity)
#include "tst_ZidiAppIdentity.moc"
