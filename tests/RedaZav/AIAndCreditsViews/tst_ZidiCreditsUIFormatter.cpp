// Credit amounts in English and Turkish number forms, byte sizes, and the
// budget editor's cap fields read and filled.
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ZidiCreditsUIFormatter;

// Checks the formatter's free functions by tables: a slot ending in _data fills rows, and Qt Test
// runs the slot of the same name once for each row, with QFETCH reading the columns back by name.
// The rows share no state, so their order does not matter. The two budget halves meet in
// editableText(), which feeds the text made for a cap back to the parser. The declaration here
// lets an optional double serve as a column type.
Q_DECLARE_METATYPE(std::optional<double>)

class tst_ZidiCreditsUIFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void credits_data();
    void credits();
    void bytes_data();
    void bytes();
    void limitInput_data();
    void limitInput();
    void editableText_data();
    void editableText();
};

void tst_ZidiCreditsUIFormatter::credits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero") << 0.0 << "0" << "0";
    // Amounts below zero and values that are not finite fall back to "0" in both languages, so no
    // sign, "nan" or "inf" reaches the user.
    QTest::newRow("negative") << -3.0 << "0" << "0";
    QTest::newRow("NaN") << nan << "0" << "0";
    QTest::newRow("infinity") << inf << "0" << "0";
    QTest::newRow("minus infinity") << -inf << "0" << "0";
    QTest::newRow("5") << 5.0 << "5" << "5";
    QTest::newRow("5.5") << 5.5 << "5.5" << "5,5";
    QTest::newRow("5.25") << 5.25 << "5.25" << "5,25";
    QTest::newRow("5.004") << 5.004 << "5" << "5";
    QTest::newRow("5.006") << 5.006 << "5.01" << "5,01";
    // Below 100 up to two decimals are kept and trailing zeros dropped. 99.994 rounds to 99.99,
    // while 99.996 rounds to 100.00 and so shows as "100".
    QTest::newRow("99.994") << 99.994 << "99.99" << "99,99";
    QTest::newRow("99.996") << 99.996 << "100" << "100";
    QTest::newRow("100.4") << 100.4 << "100" << "100";
    QTest::newRow("100.6") << 100.6 << "101" << "101";
    // From 100 on no decimals are shown. 150.5 is exact in binary, a true tie, and goes to the
    // even 150, just as 151.5 goes to 152.
    QTest::newRow("150.5 half to even") << 150.5 << "150" << "150";
    QTest::newRow("151.5 half to even") << 151.5 << "152" << "152";
    QTest::newRow("150.7") << 150.7 << "151" << "151";
    QTest::newRow("12345") << 12345.0 << "12,345" << "12.345";
    QTest::newRow("huge") << 1e18 << "1,000,000,000,000,000,000" << "1.000.000.000.000.000.000";
}

void tst_ZidiCreditsUIFormatter::credits()
{
    QFETCH(double, value);
    QFETCH(QString, english);
    QFETCH(QString, turkish);
    QCOMPARE(formatCredits(value, ZidiLanguage(ZidiLanguage::en)), english);
    QCOMPARE(formatCredits(value, ZidiLanguage(ZidiLanguage::tr)), turkish);
}

void tst_ZidiCreditsUIFormatter::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // The cast is needed: a streamed value must have exactly the column's type, and a bare 0 would
    // be an int.
    QTest::newRow("0") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-5) << "";
    QTest::newRow("1") << qint64(1) << "0 MB";
    QTest::newRow("300,000,000") << qint64(300'000'000) << "286 MB";
    // The unit is chosen from the byte count before rounding. One byte short of 2^30 is still MB,
    // and 1023.999999 rounds to 1024.
    QTest::newRow("just below 1 GB") << qint64(1'073'741'823) << "1024 MB";
    QTest::newRow("1 GB") << qint64(1'073'741'824) << "1.0 GB";
    QTest::newRow("5 GB") << qint64(5'368'709'120) << "5.0 GB";
    // 2^63 - 1 bytes divided by 2^30 is just under 2^33, which rounds to 8589934592.0.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8589934592.0 GB";
}

void tst_ZidiCreditsUIFormatter::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatBytes(bytes), text);
}

void tst_ZidiCreditsUIFormatter::limitInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<std::optional<double>>("value");

    using D = std::optional<double>;
    // Blank input is valid and means no cap, which is why the flag and the value are separate.
    // Zero in its various spellings gives the same result.
    QTest::newRow("empty") << "" << true << D();
    QTest::newRow("only spaces and a line break") << "   \n " << true << D();
    QTest::newRow("0") << "0" << true << D();
    QTest::newRow("0,0") << "0,0" << true << D();
    QTest::newRow("-0") << "-0" << true << D();
    QTest::newRow("12,5 with spaces around") << "  12,5 " << true << D(12.5);
    // A space between digits is dropped as a group separator, but the tab further down is refused.
    QTest::newRow("1 000") << "1 000" << true << D(1000);
    QTest::newRow("1 000,5") << "1 000,5" << true << D(1000.5);
    QTest::newRow("1e3") << "1e3" << true << D(1000);
    // Hexadecimal floating point is accepted: 0x1p3 is 1 times 2 to the power 3, so 8.
    QTest::newRow("hexadecimal") << "0x1p3" << true << D(8);
    QTest::newRow("-1") << "-1" << false << D();
    QTest::newRow("abc") << "abc" << false << D();
    // The comma counts as a decimal point, so together with the point already there the number has
    // two and is refused.
    QTest::newRow("two points") << "1.000,50" << false << D();
    QTest::newRow("inf") << "inf" << false << D();
    QTest::newRow("nan") << "nan" << false << D();
    QTest::newRow("beyond double") << "1e999" << false << D();
    QTest::newRow("tab inside") << "1\t000" << false << D();
    QTest::newRow("only a comma") << " , " << false << D();
    // The explicit length 3 keeps the NUL inside the string. The literal is split because "\05"
    // would be read as one octal escape.
    QTest::newRow("NUL inside") << QString::fromUtf8("5\0" "5", 3) << false << D();
    QTest::newRow("Arabic digits") << QString::fromUtf8("٥") << false << D();
    // Ten thousand nines are all digits, yet far above the largest double of about 1.8e308, so the
    // text is refused like 1e999.
    QTest::newRow("10,000 digits") << QString(10'000, u'9') << false << D();
    QTest::newRow("10,000 characters of junk") << QString(10'000, u'x') << false << D();
}

void tst_ZidiCreditsUIFormatter::limitInput()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(std::optional<double>, value);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(parseLimitInput(text), (LimitInput{valid, value}));
}

void tst_ZidiCreditsUIFormatter::editableText_data()
{
    QTest::addColumn<std::optional<double>>("value");
    QTest::addColumn<QString>("text");

    using D = std::optional<double>;
    QTest::newRow("none") << D() << "";
    QTest::newRow("0") << D(0) << "";
    QTest::newRow("-5") << D(-5) << "";
    QTest::newRow("NaN") << D(std::nan("")) << "";
    QTest::newRow("infinity") << D(std::numeric_limits<double>::infinity()) << "";
    QTest::newRow("25") << D(25) << "25";
    QTest::newRow("25.004") << D(25.004) << "25";
    // Rounding to two decimals comes before the test for a whole number: 12.999 becomes 13.00 and
    // is written "13", while 25.5 keeps both decimals as "25.50".
    QTest::newRow("12.999") << D(12.999) << "13";
    QTest::newRow("25.5") << D(25.5) << "25.50";
    // The digits are the exact value of the double nearest to 1e30. A whole number this large
    // keeps its ".00", unlike 25.
    QTest::newRow("beyond 64 bits") << D(1e30) << "1000000000000000019884624838656.00";
}

void tst_ZidiCreditsUIFormatter::editableText()
{
    QFETCH(std::optional<double>, value);
    QFETCH(QString, text);
    QCOMPARE(editableNumberText(value), text);
    // What the editor fills in reads back as the same cap.
    if (!text.isEmpty())
        QVERIFY(parseLimitInput(text).valid);
}

// Only strings and numbers are tested, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(tst_ZidiCreditsUIFormatter)
#include "tst_ZidiCreditsUIFormatter.moc"
