/*
 * Pins down a three-number version type: reading it from text and JSON, ordering, raising one
 * part, and judging whether a step from one version to another is allowed. Failures come back as
 * values holding a kind and the texts involved, so the tests check for success before they look at
 * the value or the error. The text and JSON paths differ on negative numbers: text refuses them,
 * while JSON keeps them. Most cases live in _data tables, read by the function of the same name.
 */
#include "RedaZav/Versions/ZidiSemVer.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

// Needed for the bump kind to be stored in a data column.
Q_DECLARE_METATYPE(ZidiVersionBumpKind)

using Kind = ZidiSemVerError::Kind;

class tst_ZidiSemVer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsing_data();
    void parsing();
    void parseReportsInputAsPassed();
    void clampingConstructor();
    void ordering();
    void bumping_data();
    void bumping();
    void bumpingSaturates();
    void transitions_data();
    void transitions();
    void errorDescriptions_data();
    void errorDescriptions();
    void bumpKindRawValues();
    void jsonRoundTrip();
    void jsonNeedsAllIntegerMembers_data();
    void jsonNeedsAllIntegerMembers();
};

void tst_ZidiSemVer::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("major");
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<qint64>("patch");

    // The accepted forms come first; the refused ones below carry zeros, which are there to fill
    // the columns and are not compared.
    QTest::newRow("plain") << "1.2.3" << true << 1LL << 2LL << 3LL;
    QTest::newRow("lower v") << "v1.2.3" << true << 1LL << 2LL << 3LL;
    QTest::newRow("upper V") << "V1.2.3" << true << 1LL << 2LL << 3LL;
    QTest::newRow("spaces around") << "  1.2.3  " << true << 1LL << 2LL << 3LL;
    QTest::newRow("line feed after") << "1.2.3\n" << true << 1LL << 2LL << 3LL;
    // Whitespace is removed before the v, otherwise the leading space would hide the prefix.
    QTest::newRow("v after trimming") << " v1.2.3\t" << true << 1LL << 2LL << 3LL;
    QTest::newRow("leading zeros") << "01.002.0003" << true << 1LL << 2LL << 3LL;
    QTest::newRow("plus sign") << "+1.2.3" << true << 1LL << 2LL << 3LL;
    // The sign alone does not cause a refusal: -0 has the value 0, and the check is for values
    // below zero.
    QTest::newRow("minus zero") << "1.-0.3" << true << 1LL << 0LL << 3LL;
    // This is 2^63 - 1, the highest value a qint64 holds.
    QTest::newRow("largest") << "9223372036854775807.0.0" << true << std::numeric_limits<qint64>::max() << 0LL << 0LL;

    // One leading v is dropped; the second stays in the first piece, and v1 is not a number.
    QTest::newRow("two v") << "vv1.2.3" << false << 0LL << 0LL << 0LL;
    QTest::newRow("two pieces") << "1.2" << false << 0LL << 0LL << 0LL;
    QTest::newRow("four pieces") << "1.2.3.4" << false << 0LL << 0LL << 0LL;
    QTest::newRow("empty piece") << "1..3" << false << 0LL << 0LL << 0LL;
    QTest::newRow("letter piece") << "1.2.x" << false << 0LL << 0LL << 0LL;
    QTest::newRow("negative piece") << "1.-2.3" << false << 0LL << 0LL << 0LL;
    // Splitting at the dots leaves 3-beta as the last piece, which is not an integer. Pre-release
    // and build suffixes are therefore refused, not ignored.
    QTest::newRow("pre-release") << "1.2.3-beta" << false << 0LL << 0LL << 0LL;
    QTest::newRow("build metadata") << "1.2.3+7" << false << 0LL << 0LL << 0LL;
    // Whitespace is trimmed at the ends of the whole text, not around each piece.
    QTest::newRow("inner space") << "1. 2.3" << false << 0LL << 0LL << 0LL;
    QTest::newRow("sign only") << "1.+.3" << false << 0LL << 0LL << 0LL;
    // One more than the largest value: it is refused, neither wrapped nor clamped.
    QTest::newRow("overflow") << "9223372036854775808.0.0" << false << 0LL << 0LL << 0LL;
    // The first piece is the Arabic-Indic digit one. Qt counts it as a digit, but here it must be
    // refused.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١.2.3") << false << 0LL << 0LL << 0LL;
    QTest::newRow("empty") << "" << false << 0LL << 0LL << 0LL;
    QTest::newRow("v only") << "v" << false << 0LL << 0LL << 0LL;
}

void tst_ZidiSemVer::parsing()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<ZidiSemVer> version = ZidiSemVer::fromString(text);
    QCOMPARE(version.has_value(), valid);
    // A refused text leaves the optional empty, so the comparisons below must not be reached.
    if (!valid)
        return;
    QFETCH(qint64, major);
    QFETCH(qint64, minor);
    QFETCH(qint64, patch);
    QCOMPARE(version->major, major);
    QCOMPARE(version->minor, minor);
    QCOMPARE(version->patch, patch);
}

void tst_ZidiSemVer::parseReportsInputAsPassed()
{
    const auto result = ZidiSemVer::parse(QStringLiteral(" 1.2 \n"));
    QVERIFY(!result);
    QCOMPARE(result.error().kind, Kind::invalidFormat);
    // The error keeps the text with its spaces and line feed, not the trimmed form that was
    // parsed.
    QCOMPARE(result.error().text, QStringLiteral(" 1.2 \n"));

    const auto good = ZidiSemVer::parse(QStringLiteral("v4.5.6"));
    QVERIFY(good);
    QCOMPARE(good.value(), ZidiSemVer(4, 5, 6));
}

void tst_ZidiSemVer::clampingConstructor()
{
    // Numbers given directly are raised to 0 when negative, so -1, 2, 3 becomes 0.2.3; the same
    // number in a text makes parsing fail.
    const ZidiSemVer version(-1, 2, 3);
    QCOMPARE(version.description(), QStringLiteral("0.2.3"));
    QCOMPARE(ZidiSemVer(4, -9, -1), ZidiSemVer(4, 0, 0));
}

void tst_ZidiSemVer::ordering()
{
    QVERIFY(ZidiSemVer(1, 2, 3) < ZidiSemVer(1, 2, 4));
    // Parts compare as numbers. As text, 10 would sort before 9 and this would be false.
    QVERIFY(ZidiSemVer(1, 9, 9) < ZidiSemVer(1, 10, 0));
    QVERIFY(ZidiSemVer(1, 99, 99) < ZidiSemVer(2, 0, 0));
    // Equal versions are not less than each other, which sorting and ordered containers rely on.
    QVERIFY(!(ZidiSemVer(2, 0, 0) < ZidiSemVer(2, 0, 0)));
    // Equal values must hash alike, or lookups in a QHash or QSet would miss them.
    QCOMPARE(qHash(ZidiSemVer(1, 2, 3)), qHash(ZidiSemVer(1, 2, 3)));
}

void tst_ZidiSemVer::bumping_data()
{
    QTest::addColumn<ZidiVersionBumpKind>("kind");
    QTest::addColumn<QString>("expected");

    // A build bump leaves the three numbers alone, since the build number is not part of this
    // type.
    QTest::newRow("build") << ZidiVersionBumpKind::build << "1.2.3";
    QTest::newRow("patch") << ZidiVersionBumpKind::patch << "1.2.4";
    // Raising a part sets the parts to its right to zero: 1.2.3 becomes 1.3.0, not 1.3.3.
    QTest::newRow("minor") << ZidiVersionBumpKind::minor << "1.3.0";
    QTest::newRow("major") << ZidiVersionBumpKind::major << "2.0.0";
}

void tst_ZidiSemVer::bumping()
{
    QFETCH(ZidiVersionBumpKind, kind);
    QFETCH(QString, expected);
    QCOMPARE(ZidiSemVer(1, 2, 3).bumped(kind).description(), expected);
}

void tst_ZidiSemVer::bumpingSaturates()
{
    // Adding 1 to this value would overflow a signed integer, which is undefined in C++, so the
    // part has to stay where it is.
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    QCOMPARE(ZidiSemVer(1, 2, top).bumped(ZidiVersionBumpKind::patch), ZidiSemVer(1, 2, top));
    // The major number cannot rise, yet the lower parts are still reset. The result, top.0.0, is
    // thus lower than the version it came from.
    QCOMPARE(ZidiSemVer(top, 2, 3).bumped(ZidiVersionBumpKind::major), ZidiSemVer(top, 0, 0));
}

void tst_ZidiSemVer::transitions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<ZidiVersionBumpKind>("kind");
    QTest::addColumn<bool>("allowed");
    // Each row must fill this column; for the allowed steps the value is a filler that
    // transitions() does not read.
    QTest::addColumn<Kind>("error");

    QTest::newRow("patch step") << "1.2.3" << "1.2.4" << ZidiVersionBumpKind::patch << true << Kind::invalidFormat;
    QTest::newRow("minor step") << "1.2.3" << "1.3.0" << ZidiVersionBumpKind::minor << true << Kind::invalidFormat;
    QTest::newRow("major step") << "1.2.3" << "2.0.0" << ZidiVersionBumpKind::major << true << Kind::invalidFormat;
    // With build as the kind, staying at the same three numbers is the expected step.
    QTest::newRow("build same") << "1.2.3" << "1.2.3" << ZidiVersionBumpKind::build << true << Kind::invalidFormat;
    // A proper single step, but a minor one where a patch was asked for, so the kind is at fault
    // and not the size of the step.
    QTest::newRow("minor as patch") << "1.2.3" << "1.3.0" << ZidiVersionBumpKind::patch << false << Kind::unexpectedBumpKind;
    QTest::newRow("patch skip") << "1.2.3" << "1.2.5" << ZidiVersionBumpKind::patch << false << Kind::multiStepJumpBlocked;
    // The jump from 3 to 5 is reported as a multi-step jump even though the kind does not fit
    // either.
    QTest::newRow("patch skip as build") << "1.2.3" << "1.2.5" << ZidiVersionBumpKind::build << false << Kind::multiStepJumpBlocked;
    QTest::newRow("major skip") << "1.2.3" << "3.0.0" << ZidiVersionBumpKind::major << false << Kind::multiStepJumpBlocked;
    QTest::newRow("minor skip") << "1.2.3" << "1.4.0" << ZidiVersionBumpKind::minor << false << Kind::multiStepJumpBlocked;
    // The major number rises by one, but the patch is 1 instead of 0. That matches no single bump,
    // and it is reported as the wrong kind and not as a jump.
    QTest::newRow("major with patch") << "1.2.3" << "2.0.1" << ZidiVersionBumpKind::major << false << Kind::unexpectedBumpKind;
    // Nothing changed, which fits a build bump and not a patch.
    QTest::newRow("same as patch") << "1.2.3" << "1.2.3" << ZidiVersionBumpKind::patch << false << Kind::unexpectedBumpKind;
    QTest::newRow("downgrade") << "1.2.3" << "1.2.2" << ZidiVersionBumpKind::patch << false << Kind::downgradeNotAllowed;
    // The major number decides: 1.9.9 is below 2.0.0 although its other parts are larger.
    QTest::newRow("major downgrade") << "2.0.0" << "1.9.9" << ZidiVersionBumpKind::major << false << Kind::downgradeNotAllowed;
}

void tst_ZidiSemVer::transitions()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(ZidiVersionBumpKind, kind);
    QFETCH(bool, allowed);
    // The optionals are dereferenced unchecked, so each row must hold two texts that parse.
    const auto result = ZidiSemVer::validateTransition(*ZidiSemVer::fromString(from), *ZidiSemVer::fromString(to), kind);
    QCOMPARE(result.has_value(), allowed);
    if (allowed)
        return;
    QFETCH(Kind, error);
    QCOMPARE(result.error().kind, error);
    // The error holds the versions as text. Comparing them with the row works because these rows
    // are written in the plain form that description() gives.
    QCOMPARE(result.error().from, from);
    QCOMPARE(result.error().to, to);
}

void tst_ZidiSemVer::errorDescriptions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<ZidiVersionBumpKind>("kind");
    QTest::addColumn<QString>("description");

    QTest::newRow("downgrade") << "1.2.3" << "1.2.2" << ZidiVersionBumpKind::patch
                               << "Version downgrade blocked: 1.2.3 -> 1.2.2.";
    QTest::newRow("multi-step") << "1.2.3" << "1.2.5" << ZidiVersionBumpKind::patch
                                << "Multi-step version jump blocked by ZezuvadEd policy: 1.2.3 -> 1.2.5. "
                                   "Only +1 increments are permitted.";
    // The message shows 1.2.3 for v01.2.3: it is built from the parsed version, not from the text
    // that was typed.
    QTest::newRow("unexpected") << "v01.2.3" << "1.3.0" << ZidiVersionBumpKind::patch
                                << "Transition 1.2.3 -> 1.3.0 does not match requested 'patch' bump.";
}

void tst_ZidiSemVer::errorDescriptions()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(ZidiVersionBumpKind, kind);
    QFETCH(QString, description);
    const auto result = ZidiSemVer::validateTransition(*ZidiSemVer::fromString(from), *ZidiSemVer::fromString(to), kind);
    // Must come before error() is used, since a permitted step has no error to describe.
    QVERIFY(!result);
    QCOMPARE(result.error().description(), description);

    // A parse error, unlike a transition error, quotes the input itself.
    QCOMPARE(ZidiSemVer::parse(QStringLiteral("1.2")).error().description(),
             QStringLiteral("Invalid SemVer 2.0.0 string: '1.2' (expected MAJOR.MINOR.PATCH)."));
}

void tst_ZidiSemVer::bumpKindRawValues()
{
    QStringList raw;
    for (const ZidiVersionBumpKind kind : ZidiVersionBumpKinds::allCases())
        raw << ZidiVersionBumpKinds::rawValue(kind);
    // Pins both the spelling and the order of the cases, from the smallest change to the largest.
    QCOMPARE(raw, QStringList({"build", "patch", "minor", "major"}));
    QCOMPARE(ZidiVersionBumpKinds::fromRawValue(QStringLiteral("minor")), ZidiVersionBumpKind::minor);
    // The lookup is case-sensitive, so a capital letter gives no value.
    QVERIFY(!ZidiVersionBumpKinds::fromRawValue(QStringLiteral("Minor")));
}

void tst_ZidiSemVer::jsonRoundTrip()
{
    const ZidiSemVer version(3, 14, 159);
    const QByteArray json = QJsonDocument(version.toJson()).toJson(QJsonDocument::Compact);
    // The bytes can be compared directly because QJsonObject keeps its keys sorted, and major,
    // minor, patch is already alphabetical order.
    QCOMPARE(json, QByteArray(R"({"major":3,"minor":14,"patch":159})"));
    QCOMPARE(ZidiSemVer::fromJson(QJsonDocument::fromJson(json).object()), version);

    // Decoding takes stored numbers as they stand, negative ones included.
    const auto negative = ZidiSemVer::fromJson(QJsonDocument::fromJson(R"({"major":-1,"minor":0,"patch":2})").object());
    QVERIFY(negative);
    // The three-number constructor would have turned this -1 into 0.
    QCOMPARE(negative->major, -1);
}

void tst_ZidiSemVer::jsonNeedsAllIntegerMembers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("missing patch") << QByteArray(R"({"major":1,"minor":2})");
    // A number written as text is not converted.
    QTest::newRow("text member") << QByteArray(R"({"major":"1","minor":2,"patch":3})");
    // A fraction is refused, not cut down to 1.
    QTest::newRow("fraction") << QByteArray(R"({"major":1.5,"minor":2,"patch":3})");
    // A null member counts as unusable, not as zero.
    QTest::newRow("null member") << QByteArray(R"({"major":1,"minor":null,"patch":3})");
}

void tst_ZidiSemVer::jsonNeedsAllIntegerMembers()
{
    QFETCH(QByteArray, json);
    QVERIFY(!ZidiSemVer::fromJson(QJsonDocument::fromJson(json).object()));
}

QTEST_GUILESS_MAIN(tst_ZidiSemVer)
#include "tst_ZidiSemVer.moc"
