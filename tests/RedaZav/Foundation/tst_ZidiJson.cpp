/*
 * Checks how JSON values are turned into dates, UUIDs and whole numbers and back into text. The
 * date and number tests are tables of accepted and rejected input, where a rejected value comes
 * back as an empty optional. Dates are compared as instants in milliseconds, so different
 * spellings of one moment must agree. Whole numbers are tried twice: in a range that fits a double
 * exactly, and over the full 64-bit range, where a detour through double would lose the last
 * digits.
 */
#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

class tst_ZidiJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dateFromString_data();
    void dateFromString();
    void dateStringHasMilliseconds();
    void prettyOutputSortsKeys();
    void uuidIsUpperCase();
    void wholeNumber_data();
    void wholeNumber();
    void wholeNumberOverFullRange_data();
    void wholeNumberOverFullRange();
};

void tst_ZidiJson::dateFromString_data()
{
    QTest::addColumn<QString>("text");
    // The marker can't collide with a real result, as the accepted dates here lie long after 1970.
    QTest::addColumn<qint64>("msecsSinceEpoch"); // -1: rejected

    QTest::newRow("milliseconds") << "2026-12-12T19:08:24.123Z" << qint64(1797102504123);
    QTest::newRow("no fraction") << "2026-12-12T19:08:24Z" << qint64(1797102504000);
    QTest::newRow("one digit") << "2026-12-12T19:08:24.5Z" << qint64(1797102504500);
    // Digits beyond the third are cut off: .123987 gives 123 milliseconds, where rounding would
    // give 124.
    QTest::newRow("microseconds truncated") << "2026-12-12T19:08:24.123987Z" << qint64(1797102504123);
    // The offset is subtracted to reach UTC: 22:08:24 at +03:00 is 19:08:24, and 14:08:24 at -0500
    // is the same moment.
    QTest::newRow("positive offset") << "2026-12-12T22:08:24.000+03:00" << qint64(1797102504000);
    QTest::newRow("negative offset no colon") << "2026-12-12T14:08:24-0500" << qint64(1797102504000);
    QTest::newRow("surrounding blanks") << "  2026-12-12T19:08:24Z\n" << qint64(1797102504000);
    QTest::newRow("no zone") << "2026-12-12T19:08:24" << qint64(-1);
    QTest::newRow("month 13") << "2026-13-12T19:08:24Z" << qint64(-1);
    QTest::newRow("hour 25") << "2026-12-12T25:08:24Z" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("garbage") << "yesterday" << qint64(-1);
}

void tst_ZidiJson::dateFromString()
{
    QFETCH(QString, text);
    QFETCH(qint64, msecsSinceEpoch);
    const std::optional<QDateTime> date = ZidiJson::dateFromString(text);
    if (msecsSinceEpoch < 0) {
        QVERIFY(!date);
        return;
    }
    QVERIFY(date);
    QCOMPARE(date->toMSecsSinceEpoch(), msecsSinceEpoch);
    // Written back in the canonical form, it reads back identically.
    QCOMPARE(ZidiJson::dateFromString(ZidiJson::dateString(*date)), date);
}

void tst_ZidiJson::dateStringHasMilliseconds()
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1797102504007, Qt::UTC);
    QCOMPARE(ZidiJson::dateString(date), QStringLiteral("2026-12-12T19:08:24.007Z"));
    // The same instant held at three hours east reads 22:08:24 there, yet the text must still be
    // in UTC. Milliseconds are padded to three digits, so 7 becomes .007.
    QCOMPARE(ZidiJson::dateString(date.toOffsetFromUtc(3 * 3600)), QStringLiteral("2026-12-12T19:08:24.007Z"));
}

void tst_ZidiJson::prettyOutputSortsKeys()
{
    // The keys are given in reverse order, so the output can't come out sorted just by following
    // the input.
    const QJsonObject object{{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), QJsonArray{true}}};
    const QByteArray text = ZidiJson::encodePretty(object);
    QVERIFY(text.indexOf("alpha") < text.indexOf("zeta"));
    QVERIFY(text.contains('\n'));
    QCOMPARE(ZidiJson::encodeCompact(object), QByteArray("{\"alpha\":[true],\"zeta\":1}"));
    // A bare string is encoded too, without an object or array around it, and its inner quote is
    // escaped.
    QCOMPARE(ZidiJson::encodeCompact(QJsonValue(QStringLiteral("a\"b"))), QByteArray("\"a\\\"b\""));
}

void tst_ZidiJson::uuidIsUpperCase()
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // QUuid itself prints lower case in braces, so the upper-case form without them has to be made
    // on purpose. Reading takes that form back to an equal QUuid.
    QCOMPARE(ZidiJson::uuidString(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(ZidiJson::uuidFromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")), uuid);
    QVERIFY(!ZidiJson::uuidFromString(QStringLiteral("not-a-uuid")));
}

void tst_ZidiJson::wholeNumber_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected"); // -1: rejected

    QTest::newRow("inside") << QJsonValue(7) << qint64(7);
    QTest::newRow("lower bound") << QJsonValue(0) << qint64(0);
    // Both bounds are inclusive: 4294967295 passes and 4294967296 does not. Text is not converted,
    // so "3" is rejected like null and a missing value.
    QTest::newRow("upper bound") << QJsonValue(4294967295.0) << qint64(4294967295);
    QTest::newRow("above") << QJsonValue(4294967296.0) << qint64(-1);
    QTest::newRow("below") << QJsonValue(-1) << qint64(-1);
    QTest::newRow("fraction") << QJsonValue(2.5) << qint64(-1);
    QTest::newRow("text") << QJsonValue(QStringLiteral("3")) << qint64(-1);
    QTest::newRow("null") << QJsonValue() << qint64(-1);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(-1);
}

void tst_ZidiJson::wholeNumber()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);
    const std::optional<qint64> number = ZidiJson::wholeNumber(value, 0, 4294967295);
    // -1 can stand for "rejected" because it lies below the lower bound of 0.
    QCOMPARE(number.value_or(-1), expected);
}

void tst_ZidiJson::wholeNumberOverFullRange_data()
{
    QTest::addColumn<QByteArray>("literal");
    // A column of its own, since over the full range every qint64 is a possible result and none is
    // free to mark a rejection.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("expected");

    // A double would round this to 2^63, one too many, so the integer has to be read as it was
    // parsed.
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
    // Too large for a qint64, so it arrives as the double 2^63. A range check done in double would
    // turn the upper limit into 2^63 as well and let it through.
    QTest::newRow("one past largest") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("far beyond") << QByteArray("123456789012345678901234567890") << false << qint64(0);
    QTest::newRow("2^63 as real") << QByteArray("9.223372036854775808e18") << false << qint64(0);
    // The value decides, not the spelling: 1e3 and 32768.0 are whole, 1.5 is not.
    QTest::newRow("exponent") << QByteArray("1e3") << true << qint64(1000);
    QTest::newRow("point zero") << QByteArray("32768.0") << true << qint64(32768);
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
}

void tst_ZidiJson::wholeNumberOverFullRange()
{
    QFETCH(QByteArray, literal);
    QFETCH(bool, accepted);
    QFETCH(qint64, expected);
    // The literal goes through the parser, because that step decides between integer and double.
    // The brackets make it a valid document, and the size check below catches a literal that did
    // not parse.
    const QJsonArray parsed = QJsonDocument::fromJson("[" + literal + "]").array();
    QCOMPARE(parsed.size(), 1);
    const std::optional<qint64> number = ZidiJson::wholeNumber(parsed.first(), std::numeric_limits<qint64>::min(),
                                                               std::numeric_limits<qint64>::max());
    QCOMPARE(number.has_value(), accepted);
    if (accepted)
        QCOMPARE(*number, expected);
}

QTEST_GUILESS_MAIN(tst_ZidiJson)
#include "tst_ZidiJson.moc"
