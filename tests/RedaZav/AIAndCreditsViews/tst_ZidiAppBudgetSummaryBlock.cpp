// The budget summary's state table: chip, spend rows (ratio, percentage,
// bar tint) and warnings by id, English and Turkish; ratios far out of range
// and markup in server texts.
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetSummaryBlock.h"

#include "RedaZav/AIAndCreditsViews/ZidiCompactProgressBar.h"
#include "RedaZav/AIAndCreditsViews/ZidiTintedPanel.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SuiteViews/ZidiTintedCapsule.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QLabel>
#include <QTest>

#include <limits>

using Budget = std::optional<ZidiAppBudgetStatus>;
// Registering the optional as a metatype lets addColumn and QFETCH carry it, empty value included,
// which is how the rows without a budget are written.
Q_DECLARE_METATYPE(Budget)

namespace {

// What a user would find in the block at the moment shown() ran. The bars are borrowed pointers
// into the block, so a Shown must not be used after its block is gone or has rebuilt its rows.
struct Shown
{
    QStringList texts; // visible labels and the chip, in creation order
    QString chip;
    QList<ZidiCompactProgressBar *> bars; // visible ones
};

// Walks the object tree from the top, a parent before its children and siblings in creation order.
// The tests rely on that order: title first, then label and value of the today row, then the month
// row.
Shown shown(const ZidiAppBudgetSummaryBlock &block)
{
    Shown result;
    for (QWidget *widget : block.findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show if the block did. The blocks passed in
        // here are never shown, so isVisible() would drop every widget.
        if (!widget->isVisibleTo(&block))
            continue;
        // Labels without text are skipped, as they would shift the fixed positions that states()
        // compares.
        if (const auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            result.texts.append(label->text());
        if (const auto *chip = qobject_cast<ZidiTintedCapsule *>(widget))
            result.chip = chip->text();
        if (auto *bar = qobject_cast<ZidiCompactProgressBar *>(widget))
            result.bars.append(bar);
    }
    return result;
}

// The month figures are the same in each status, 30 of 100, so the month row is a constant and
// only the today row varies. The two flags keep their defaults unless flagged() sets them.
ZidiAppBudgetStatus budget(std::optional<double> dailyCap, double spentToday, std::optional<double> dailyRatio = {})
{
    ZidiAppBudgetStatus status;
    status.app = QStringLiteral("Cur");
    status.dailyLimitCredits = dailyCap;
    status.spentTodayCredits = spentToday;
    status.dailyRatio = dailyRatio;
    status.monthlyLimitCredits = 100;
    status.spentMonthCredits = 30;
    return status;
}

// Takes the status by value and returns the changed copy, so it can wrap budget() inside a table
// row.
ZidiAppBudgetStatus flagged(ZidiAppBudgetStatus status, bool exceeded, bool nearLimit)
{
    status.exceeded = exceeded;
    status.nearLimit = nearLimit;
    return status;
}

// Kind and app are fixed, so two warnings made here differ only by severity and message, and the
// same arguments give equal fields.
ZidiBudgetWarning warning(const QString &severity, const QString &message)
{
    return {QStringLiteral("cap"), severity, QStringLiteral("Cur"), message};
}

} // namespace

// Each test builds its own block on the stack, so nothing carries over from one test to the next.
// The slots ending in _data fill the table for the slot of the same name, which Qt Test then runs
// once per row.
class tst_ZidiAppBudgetSummaryBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void states_data();
    void states();
    void percentage_data();
    void percentage();
    void warningRows();
    void warningsKeptById();
};

void tst_ZidiAppBudgetSummaryBlock::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_ZidiAppBudgetSummaryBlock::states_data()
{
    QTest::addColumn<Budget>("status");
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<QString>("chip");       // empty: none
    QTest::addColumn<QString>("todayText");  // the no-budget text without a budget
    QTest::addColumn<double>("todayRatio");  // NaN: no bar
    QTest::addColumn<QString>("todayTint");  // token name of the bar
    using namespace ZidiGlassTokens;
    // NaN can stand for "no bar" because no row expects it as a real ratio. It never equals
    // itself, so states() has to ask std::isnan instead of comparing.
    const double none = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("no budget") << Budget() << false << QString() << "No spending cap configured for Cur yet." << none << "";
    QTest::newRow("no budget, Turkish")
        << Budget() << true << QString() << "Cur için henüz harcama limiti tanımlanmadı." << none << "";
    // A ratio means something only beside a cap. Without one the 0.9 is dropped, and the row shows
    // the spending with neither percentage nor bar.
    QTest::newRow("no cap ignores a ratio") << Budget(budget(std::nullopt, 4.5, 0.9)) << false << QString()
                                            << "4.5 cr · No cap" << none << "";
    // Only a cap above 0 counts, which also keeps 4.5 / 0 from ever being worked out. The next row
    // expects the same for -5.
    QTest::newRow("a cap of 0 is no cap") << Budget(budget(0.0, 4.5)) << false << QString() << "4.5 cr · No cap" << none << "";
    QTest::newRow("a negative cap is no cap")
        << Budget(budget(-5.0, 4.5)) << true << QString() << "4,5 kr · Limitsiz" << none << "";
    // With no ratio from the server, it is spent over cap: 4.5 / 10 = 0.45, shown as 45%.
    QTest::newRow("4.5 of 10") << Budget(budget(10.0, 4.5)) << false << QString() << "4.5 / 10 cr (45%)" << 0.45 << "success";
    QTest::newRow("4.5 of 10, Turkish")
        << Budget(budget(10.0, 4.5)) << true << QString() << "4,5 / 10 kr (45%)" << 0.45 << "success";
    // The server's 0.8 is used although 4.5 / 10 would give 0.45. The amounts in the text stay as
    // sent, and 0.8 itself is already tinted as a warning.
    QTest::newRow("server ratio wins") << Budget(budget(10.0, 4.5, 0.8)) << false << QString() << "4.5 / 10 cr (80%)" << 0.8
                                       << "warning";
    // The tint is chosen from the raw ratio, not from the rounded percentage: 79.5 is written as
    // 80%, yet 0.795 is still below 0.8.
    QTest::newRow("0.795 rounds to 80 but stays green")
        << Budget(budget(10.0, 4.5, 0.795)) << false << QString() << "4.5 / 10 cr (80%)" << 0.795 << "success";
    QTest::newRow("at the cap") << Budget(budget(10.0, 10)) << false << QString() << "10 / 10 cr (100%)" << 1.0 << "danger";
    // 125 / 10 = 12.5 would read 1250%, so the text stops at 999%. The bar still receives the
    // unclamped 12.5.
    QTest::newRow("12.5 times the cap") << Budget(budget(10.0, 125)) << false << QString() << "125 / 10 cr (999%)" << 12.5
                                        << "danger";
    QTest::newRow("near the cap") << Budget(flagged(budget(10.0, 8.5), false, true)) << false << "Near Cap"
                                  << "8.5 / 10 cr (85%)" << 0.85 << "warning";
    // Both flags are set, but there is one chip and exceeded takes precedence. The 120% shows that
    // the text is not cut off at 100%.
    QTest::newRow("exceeded and near: only Cap Reached")
        << Budget(flagged(budget(10.0, 12), true, true)) << false << "Cap Reached" << "12 / 10 cr (120%)" << 1.2 << "danger";
    // The chip follows the server's flag and the tint follows the row's own ratio, so the two may
    // disagree: 5 / 10 = 0.5 stays green under a Cap Reached chip.
    QTest::newRow("exceeded never colours a row below the cap")
        << Budget(flagged(budget(10.0, 5), true, false)) << true << "Limit Doldu" << "5 / 10 kr (50%)" << 0.5 << "success";
    QTest::newRow("negative ratio") << Budget(budget(10.0, 0, -0.5)) << false << QString() << "0 / 10 cr (-50%)" << -0.5
                                    << "success";
    // -1e300 times 100 does not fit 64 bits. The percentage stops at the lowest qint64 value,
    // since converting a double out of range to an integer is undefined behaviour.
    QTest::newRow("absurdly negative ratio")
        << Budget(budget(10.0, 0, -1e300)) << false << QString() << "0 / 10 cr (-9223372036854775808%)" << -1e300 << "success";
    QTest::newRow("infinite ratio") << Budget(budget(10.0, 0, std::numeric_limits<double>::infinity())) << false << QString()
                                    << "0 / 10 cr (999%)" << std::numeric_limits<double>::infinity() << "danger";
}

void tst_ZidiAppBudgetSummaryBlock::states()
{
    QFETCH(Budget, status);
    QFETCH(bool, turkish);
    QFETCH(QString, chip);
    QFETCH(QString, todayText);
    QFETCH(double, todayRatio);
    QFETCH(QString, todayTint);
    const ZidiLanguage language(turkish ? ZidiLanguage::tr : ZidiLanguage::en);
    // The warning list is empty, so no warning text joins the labels and the exact counts below
    // hold.
    const ZidiAppBudgetSummaryBlock block(QStringLiteral("Cur"), status, {}, language);
    const Shown view = shown(block);

    QCOMPARE(view.texts.value(0), turkish ? QStringLiteral("Cur Harcaması") : QStringLiteral("Cur Spending"));
    QCOMPARE(view.chip, chip);
    // Without a budget the block holds its title and one sentence, and neither spend row nor bar.
    if (!status) {
        QCOMPARE(view.texts.mid(1), QStringList{todayText});
        QVERIFY(view.bars.isEmpty());
        return;
    }
    // Title, then label and value of each row.
    QCOMPARE(view.texts.size(), 5);
    QCOMPARE(view.texts.at(1), turkish ? QStringLiteral("Bugün") : QStringLiteral("Today"));
    QCOMPARE(view.texts.at(2), todayText);
    QCOMPARE(view.texts.at(3), turkish ? QStringLiteral("Bu Ay") : QStringLiteral("This Month"));
    QCOMPARE(view.texts.at(4), turkish ? QStringLiteral("30 / 100 kr (30%)") : QStringLiteral("30 / 100 cr (30%)"));
    // The month row always has its cap of 100: its bar comes last.
    QCOMPARE(view.bars.size(), std::isnan(todayRatio) ? 1 : 2);
    QCOMPARE(view.bars.last()->ratio(), 0.3);
    // With no cap for today the only bar is the month's, so first() below would compare the wrong
    // row.
    if (std::isnan(todayRatio))
        return;
    QCOMPARE(view.bars.first()->ratio(), todayRatio);
    const QHash<QString, ZidiRgba> tints{{QStringLiteral("success"), ZidiGlassTokens::success},
                                         {QStringLiteral("warning"), ZidiGlassTokens::warning},
                                         {QStringLiteral("danger"), ZidiGlassTokens::danger}};
    // The expected colour goes through the same conversion as the token, so a changed token value
    // needs no change in the table.
    QCOMPARE(view.bars.first()->tint(), zidiQColor(tints.value(todayTint)));
}

void tst_ZidiAppBudgetSummaryBlock::percentage_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("half up") << 0.455 << qint64(46);
    // -0.125 gives -12.5, which rounds to -13. Rounding half up would give -12.
    QTest::newRow("half away from zero below 0") << -0.125 << qint64(-13);
    QTest::newRow("998.6 rounds to 999") << 9.986 << qint64(999);
    QTest::newRow("huge") << 1e300 << qint64(999);
    // NaN takes the upper limit, not 0 or the lower one. It fails every ordered comparison, so a
    // reordered range check in percentage() can change this result.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(999);
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << std::numeric_limits<qint64>::min();
    // -1e16 times 100 is -1e18, still above the qint64 minimum of about -9.2e18, so it must come
    // out exactly and not be clamped.
    QTest::newRow("far below 0, inside 64 bits") << -1e16 << qint64(-1000000000000000000LL);
}

void tst_ZidiAppBudgetSummaryBlock::percentage()
{
    QFETCH(double, ratio);
    QFETCH(qint64, percent);
    QCOMPARE(ZidiAppBudgetSummaryBlock::percentage(ratio), percent);
}

void tst_ZidiAppBudgetSummaryBlock::warningRows()
{
    // 1,000 warnings from the server, markup in the messages, severities in
    // any letter case: each a row of plain text in its tint.
    QList<ZidiBudgetWarning> warnings;
    // Even numbers are info and odd ones critical, so rows 0 and 1 below cover both tints. The
    // number in the message keeps the warnings distinct.
    for (int i = 0; i < 1000; ++i)
        warnings.append(warning(i % 2 ? QStringLiteral("CrItIcAl") : QStringLiteral("info"),
                                QStringLiteral("<b>over</b> <a href='x'>%1</a>").arg(i)));
    const ZidiAppBudgetSummaryBlock block(QStringLiteral("<i>App</i>"), std::nullopt, warnings, ZidiLanguage(ZidiLanguage::en));

    QStringList messages;
    for (const QLabel *label : block.findChildren<QLabel *>()) {
        // A label's default format, AutoText, would render these messages as markup, so each label
        // without a picture must be set to plain text, hidden ones included.
        if (label->pixmap().isNull())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // The prefix picks out the warning messages: the title holds markup too, but begins with
        // another tag.
        if (label->text().startsWith(QLatin1String("<b>")))
            messages.append(label->text());
    }
    QCOMPARE(messages.size(), 1000);
    QCOMPARE(messages.first(), QStringLiteral("<b>over</b> <a href='x'>0</a>"));
    QVERIFY(shown(block).texts.contains(QStringLiteral("<i>App</i> Spending")));

    const QList<ZidiTintedPanel *> rows = block.findChildren<ZidiTintedPanel *>();
    QCOMPARE(rows.size(), 1000);
    QColor critical = zidiQColor(ZidiGlassTokens::danger);
    // A row is filled with its token colour at 14% of that colour's own alpha. Critical takes the
    // danger token, info the warning token.
    critical.setAlphaF(critical.alphaF() * 0.14f);
    QColor other = zidiQColor(ZidiGlassTokens::warning);
    other.setAlphaF(other.alphaF() * 0.14f);
    QCOMPARE(rows.at(0)->fill(), other);
    QCOMPARE(rows.at(1)->fill(), critical);
}

void tst_ZidiAppBudgetSummaryBlock::warningsKeptById()
{
    const ZidiBudgetWarning a = warning(QStringLiteral("info"), QStringLiteral("a"));
    const ZidiBudgetWarning b = warning(QStringLiteral("critical"), QStringLiteral("b"));
    const ZidiBudgetWarning c = warning(QStringLiteral("info"), QStringLiteral("c"));
    ZidiAppBudgetSummaryBlock block(QStringLiteral("Cur"), std::nullopt, {a, b, a}, ZidiLanguage(ZidiLanguage::en));
    // Searches afresh on each call, because setContent may have removed the row found before. It
    // takes the label's direct parent as the row, so the message label must sit immediately inside
    // its panel.
    const auto rowOf = [&](const QString &message) -> QWidget * {
        for (QLabel *label : block.findChildren<QLabel *>())
            if (label->text() == message)
                return label->parentWidget();
        return nullptr;
    };
    const auto rowCount = [&] { return block.findChildren<ZidiTintedPanel *>().size(); };
    QCOMPARE(rowCount(), 3); // the same warning twice takes two rows
    QWidget *rowB = rowOf(QStringLiteral("b"));
    QVERIFY(rowB);

    // From a, b, a to c, b: both rows of a go, c is new and b stays. The checks follow without
    // running the event loop, so dropped rows must have left the block when setContent returns.
    block.setContent(QStringLiteral("Cur"), std::nullopt, {c, b}, ZidiLanguage(ZidiLanguage::en));
    QCOMPARE(rowOf(QStringLiteral("b")), rowB); // kept, not rebuilt
    QVERIFY(!rowOf(QStringLiteral("a")));
    QCOMPARE(rowCount(), 2);
    // Positions exist only once the layout has run, so the block gets a real size and is shown,
    // and the comparison is retried until the rows are placed.
    block.resize(320, block.sizeHint().height());
    block.show();
    QTRY_VERIFY(rowOf(QStringLiteral("c"))->y() < rowB->y()); // in the new order

    block.setContent(QStringLiteral("Cur"), std::nullopt, {}, ZidiLanguage(ZidiLanguage::en));
    QVERIFY(block.findChildren<ZidiTintedPanel *>().isEmpty());
}

QTEST_MAIN(tst_ZidiAppBudgetSummaryBlock)
#include "tst_ZidiAppBudgetSummaryBlock.moc"
