/*
 * Checks the text made by the byte, duration, rate and CSV helpers, and the savings percentage.
 * The text rows run in the C locale and two comma locales, because a decimal comma from the C
 * library or Qt would change the output. initTestCase() compiles those locales first; later rows
 * can't load them otherwise. Each text row stores its call as a function, so the call runs after
 * the row's locale is in force, and cleanup() then restores the C locale.
 */
#include "RedaZav/Formatting/ZidiByteFormatter.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

// Every case runs in the C locale and in two locales whose decimal
// separator is a comma, with both the C library and Qt switched over.
const char *const s_locales[] = {"C", "de_DE.UTF-8", "tr_TR.UTF-8"};

using Formatter = std::function<QString()>;

} // namespace

// Lets a QTest column hold a std::function. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Formatter)

class tst_ZidiByteFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void formatting_data();
    void formatting();
    void savingsPercent_data();
    void savingsPercent();

private:
    void switchLocale(const QByteArray &name);
    // Deletes the compiled locales on destruction. LOCPATH names this folder, so it must live as
    // long as the rows that switch locale.
    QTemporaryDir m_locales;
};

void tst_ZidiByteFormatter::initTestCase()
{
    // Build the comma locales privately, so the test needs no system setup.
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    // A skip in initTestCase() skips the whole class, savingsPercent() included.
    if (localedef.isEmpty())
        QSKIP("localedef is not installed");
    for (const char *name : {"de_DE", "tr_TR"}) {
        QProcess process;
        process.start(localedef, {QStringLiteral("-i"), QLatin1String(name), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                  m_locales.filePath(QLatin1String(name) + QStringLiteral(".UTF-8"))});
        QVERIFY(process.waitForFinished(60000));
        if (process.exitCode() > 1) // 1 means warnings only
            QSKIP(qPrintable(QStringLiteral("localedef failed: ") + QString::fromLocal8Bit(process.readAllStandardError())));
    }
    // setlocale() searches this folder by name, so the folders made above must be called exactly
    // what s_locales asks for.
    qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
}

void tst_ZidiByteFormatter::cleanup()
{
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

void tst_ZidiByteFormatter::switchLocale(const QByteArray &name)
{
    QVERIFY2(std::setlocale(LC_ALL, name.constData()), name.constData());
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    if (name != "C") {
        // The fixture really is a comma locale for the C library.
        char probe[16];
        // 12.5 is exact in binary, so no rounding gets in the way and the separator alone can
        // differ from the C locale.
        std::snprintf(probe, sizeof probe, "%.1f", 12.5);
        QCOMPARE(QByteArray(probe), QByteArray("12,5"));
    }
}

// Durations round to whole seconds before they are split: 3599.4 gives 59:59, but 3599.5 becomes
// 3600 and so 1:00:00. An input of 1e300 is held at the largest 64-bit count of seconds. Rates
// pick their unit before rounding, so 999.6 gives 1000 B/s and not 1.0 KB/s.
void tst_ZidiByteFormatter::formatting_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<Formatter>("formatter");
    QTest::addColumn<QString>("expected");

    using namespace ZidiByteFormatter;
    // Units step by 1000 and are also picked before rounding: 999,950 is below a million, so it
    // stays in KB, and 999.95 with one decimal becomes 1000.0. KB and MB show one decimal, GB and
    // TB two. TB is the last unit, so the largest 64-bit count still prints in it.
    const struct {
        const char *name;
        Formatter formatter;
        // CSV fields come back in quotes, even an empty one, with inner quotes doubled. A leading
        // =, +, -, @, tab or carriage return also gets an apostrophe, so that a spreadsheet reads
        // text and not a formula.
        const char *expected;
    } cases[] = {
        {"bytes negative", [] { return format(-5); }, "0 B"},
        {"bytes zero", [] { return format(0); }, "0 B"},
        {"bytes 999", [] { return format(999); }, "999 B"},
        {"bytes 1000", [] { return format(1000); }, "1.0 KB"},
        {"bytes 999,950", [] { return format(999'950); }, "1000.0 KB"},
        {"bytes 1,234,567", [] { return format(1'234'567); }, "1.2 MB"},
        {"bytes 1,500,000", [] { return format(1'500'000); }, "1.5 MB"},
        {"bytes 2.5 G", [] { return format(2'500'000'000); }, "2.50 GB"},
        {"bytes 3 T", [] { return format(3'000'000'000'000); }, "3.00 TB"},
        {"bytes max", [] { return format(std::numeric_limits<std::int64_t>::max()); }, "9223372.04 TB"},
        {"duration 0", [] { return formatDuration(0); }, "00:00"},
        {"duration 307", [] { return formatDuration(307); }, "05:07"},
        {"duration 59.5", [] { return formatDuration(59.5); }, "01:00"},
        {"duration 3599.4", [] { return formatDuration(3599.4); }, "59:59"},
        {"duration 3599.5", [] { return formatDuration(3599.5); }, "1:00:00"},
        {"duration 100000", [] { return formatDuration(100000); }, "27:46:40"},
        {"duration negative", [] { return formatDuration(-3); }, "00:00"},
        {"duration NaN", [] { return formatDuration(std::nan("")); }, "00:00"},
        {"duration huge", [] { return formatDuration(1e300); }, "2562047788015215:30:07"},
        {"rate negative", [] { return formatRate(-1); }, "0 B/s"},
        {"rate NaN", [] { return formatRate(std::nan("")); }, "0 B/s"},
        {"rate infinite", [] { return formatRate(std::numeric_limits<double>::infinity()); }, "0 B/s"},
        {"rate 12.5", [] { return formatRate(12.5); }, "13 B/s"},
        {"rate 999.6", [] { return formatRate(999.6); }, "1000 B/s"},
        {"rate 1500", [] { return formatRate(1500); }, "1.5 KB/s"},
        {"rate 12.5 M", [] { return formatRate(12'500'000); }, "12.5 MB/s"},
        {"rate 2 G", [] { return formatRate(2'000'000'000); }, "2.00 GB/s"},
        {"csv formula", [] { return csvSafeField(QStringLiteral("=SUM(A1)")); }, "\"'=SUM(A1)\""},
        {"csv plus", [] { return csvSafeField(QStringLiteral("+1")); }, "\"'+1\""},
        {"csv minus", [] { return csvSafeField(QStringLiteral("-1")); }, "\"'-1\""},
        {"csv at", [] { return csvSafeField(QStringLiteral("@cmd")); }, "\"'@cmd\""},
        {"csv tab", [] { return csvSafeField(QStringLiteral("\tx")); }, "\"'\tx\""},
        {"csv carriage return", [] { return csvSafeField(QStringLiteral("\rx")); }, "\"'\rx\""},
        {"csv quote", [] { return csvSafeField(QStringLiteral("say \"hi\"")); }, "\"say \"\"hi\"\"\""},
        {"csv quote first", [] { return csvSafeField(QStringLiteral("\"=x")); }, "\"\"\"=x\""},
        {"csv plain", [] { return csvSafeField(QStringLiteral("Meeting, notes")); }, "\"Meeting, notes\""},
        {"csv empty", [] { return csvSafeField(QString()); }, "\"\""},
    };
    for (const char *locale : s_locales) {
        for (const auto &entry : cases) {
            // The row name joins both parts, as in "de_DE.UTF-8 bytes zero", so a failure tells
            // the locale as well as the case.
            QTest::addRow("%s %s", locale, entry.name)
                << QByteArray(locale) << entry.formatter << QString::fromUtf8(entry.expected);
        }
    }
}

void tst_ZidiByteFormatter::formatting()
{
    QFETCH(QByteArray, locale);
    QFETCH(Formatter, formatter);
    QFETCH(QString, expected);
    switchLocale(locale);
    QCOMPARE(formatter(), expected);
}

void tst_ZidiByteFormatter::savingsPercent_data()
{
    QTest::addColumn<qint64>("original");
    QTest::addColumn<qint64>("optimized");
    QTest::addColumn<double>("expected");

    // (200 - 50) / 200 is 75 percent. A file that grew gives a negative share, (100 - 150) / 100 =
    // -50, while an original size of zero or less gives 0 instead of a division.
    QTest::newRow("three quarters") << 200LL << 50LL << 75.0;
    QTest::newRow("original zero") << 0LL << 50LL << 0.0;
    QTest::newRow("original negative") << -10LL << 5LL << 0.0;
    QTest::newRow("grew") << 100LL << 150LL << -50.0;
    QTest::newRow("nothing saved") << 100LL << 100LL << 0.0;
}

void tst_ZidiByteFormatter::savingsPercent()
{
    QFETCH(qint64, original);
    QFETCH(qint64, optimized);
    QFETCH(double, expected);
    QCOMPARE(ZidiByteFormatter::savingsPercent(original, optimized), expected);
}

QTEST_GUILESS_MAIN(tst_ZidiByteFormatter)
#include "tst_ZidiByteFormatter.moc"
