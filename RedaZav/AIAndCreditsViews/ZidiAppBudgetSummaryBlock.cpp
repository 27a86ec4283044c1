/*
 * Draws a budget summary from values passed in. The constructor builds the widgets empty and hands
 * its data to setContent(), which later updates call again. That method shows either the two spend
 * rows or the line for a missing budget, sets the chip from the budget's flags and matches warning
 * rows to warnings by id. spendRow() and percentage() are static and touch no widget: numbers,
 * text and colour are settled there before a row displays them.
 */
#include "ZidiAppBudgetSummaryBlock.h"

#include "RedaZav/AIAndCreditsViews/ZidiCompactProgressBar.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/AIAndCreditsViews/ZidiTintedPanel.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SuiteViews/ZidiTintedCapsule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMultiHash>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Scales the colour's own alpha instead of replacing it: an opaque tint at 0.14 gets alpha 0.14, a
// half-transparent one 0.07.
QColor faded(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QLabel *symbol(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    // One point of air above, so the symbol sits on the first text line.
    QLabel *label = zidiSymbolLabel(name, size, color, parent);
    // The label grows by the same pixel that the top margin takes, so the symbol keeps its full
    // height.
    label->setFixedHeight(label->height() + 1);
    label->setContentsMargins(0, 1, 0, 0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

// One spend row: label, value and, with a cap, the bar.
class ZidiBudgetSpendRow : public QWidget
{
public:
    explicit ZidiBudgetSpendRow(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        m_label = zidiTextLabel(QString(), ZidiFont::system(11), zidiQColor(ZidiGlassTokens::textSecondary), this);
        m_value = zidiTextLabel(QString(), ZidiFont::system(11), zidiQColor(ZidiGlassTokens::textSecondary), this);
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(m_label);
        line->addStretch(1);
        line->addWidget(m_value);
        column->addLayout(line);
        // Ratio 0 and the empty colour stand in until the first set(). Without a budget the whole
        // row stays hidden, so they do not show.
        m_bar = new ZidiCompactProgressBar(0, QColor(), this);
        column->addWidget(m_bar);
    }

    // Expects a row made by spendRow(), which has already settled the ratio, the text and the tint
    // for both the capped and the uncapped case.
    void set(const QString &label, const ZidiAppBudgetSummaryBlock::SpendRow &row)
    {
        m_label->setText(label);
        m_value->setText(row.valueText);
        m_value->setFont(ZidiFont::system(11, row.hasCap ? QFont::Medium : QFont::Normal));
        zidiSetTextColor(m_value, zidiQColor(row.hasCap ? ZidiGlassTokens::textPrimary : ZidiGlassTokens::textSecondary));
        m_bar->setProgress(row.ratio, row.tint);
        // A hidden widget takes no room in a layout, so a row without a cap is just its text line
        // high.
        m_bar->setVisible(row.hasCap);
    }

private:
    QLabel *m_label = nullptr;
    QLabel *m_value = nullptr;
    ZidiCompactProgressBar *m_bar = nullptr;
};

// One warning: symbol and message on the severity's tint.
class ZidiBudgetWarningRow : public ZidiTintedPanel
{
public:
    ZidiBudgetWarningRow(const ZidiBudgetWarning &warning, const QColor &tint, QWidget *parent)
        : ZidiTintedPanel(faded(tint, 0.14), faded(tint, 0.32), 8, parent)
        , m_id(warning.id())
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        // symbol "exclamationmark.octagon.fill" / symbol "exclamationmark.triangle.fill"
        row->addWidget(symbol(warning.isCritical() ? QStringLiteral("exclamationmark.octagon.fill")
                                                   : QStringLiteral("exclamationmark.triangle.fill"),
                              11, tint, this),
                       0, Qt::AlignTop);
        QLabel *message = zidiTextLabel(warning.message, ZidiFont::system(11), zidiQColor(ZidiGlassTokens::textPrimary), this);
        message->setWordWrap(true);
        // The stretch gives the message the width that the symbol leaves; with word wrap a long
        // text grows in height instead.
        row->addWidget(message, 1);
    }

    const QString &id() const { return m_id; }

private:
    // Kept as a copy, because the row lives on after the warning it was built from; setContent()
    // uses it to find the row again.
    QString m_id;
};

ZidiAppBudgetSummaryBlock::ZidiAppBudgetSummaryBlock(const QString &appName, const std::optional<ZidiAppBudgetStatus> &budget,
                                                     const QList<ZidiBudgetWarning> &warnings, ZidiLanguage language,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_language(language)
{
    using namespace ZidiGlassTokens;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    // symbol "gauge.with.dots.needle.33percent"
    header->addWidget(zidiSymbolLabel(QStringLiteral("gauge.with.dots.needle.33percent"), 11, zidiQColor(textSecondary), this));
    m_title = zidiTextLabel(QString(), ZidiFont::system(11.5, QFont::DemiBold), zidiQColor(textPrimary), this);
    // A long app name wraps instead of widening the embedding view.
    m_title->setWordWrap(true);
    // An explicit minimum replaces the label's own minimum size hint, which would otherwise limit
    // how narrow the header can get.
    m_title->setMinimumWidth(1);
    header->addWidget(m_title, 1);
    ZidiTintedCapsule::Look look;
    look.fillOpacity = 0.16;
    look.strokeOpacity = 0;
    look.padding = QMarginsF(6, 2, 6, 2);
    m_chip = new ZidiTintedCapsule(QString(), QString(), look, this);
    m_chip->setFont(ZidiFont::system(10, QFont::DemiBold));
    // The capsule is just a sign here: it takes no keyboard focus, and mouse events go to the
    // widget beneath it.
    m_chip->setFocusPolicy(Qt::NoFocus);
    m_chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(m_chip);
    column->addLayout(header);

    m_todayRow = new ZidiBudgetSpendRow(this);
    m_monthRow = new ZidiBudgetSpendRow(this);
    column->addWidget(m_todayRow);
    column->addWidget(m_monthRow);
    m_noBudget = zidiTextLabel(QString(), ZidiFont::system(11), zidiQColor(textMuted), this);
    m_noBudget->setWordWrap(true);
    column->addWidget(m_noBudget);

    // The warnings have a box of their own, so hiding it removes the rows together with the gap
    // above them.
    m_warningsBox = new QWidget(this);
    m_warningsColumn = new QVBoxLayout(m_warningsBox);
    m_warningsColumn->setContentsMargins(0, 0, 0, 0);
    m_warningsColumn->setSpacing(5);
    column->addWidget(m_warningsBox);

    // Has to come last, since it uses the widgets created above.
    setContent(appName, budget, warnings, language);
}

// m_warningRows holds plain pointers and frees nothing; the rows are children of m_warningsBox,
// which deletes them.
ZidiAppBudgetSummaryBlock::~ZidiAppBudgetSummaryBlock() = default;

QString ZidiAppBudgetSummaryBlock::t(const QString &english, const QString &turkish) const
{
    return zidiText(english, turkish, m_language);
}

// Examples: 0.756 gives 76, -0.125 gives -12.5 and so -13, and 12.5 gives 1250, which is cut to
// 999.
qint64 ZidiAppBudgetSummaryBlock::percentage(double ratio)
{
    double percent = std::round(ratio * 100); // halves away from zero
    // Negated because any comparison with NaN is false: `percent > 999` would let NaN through to
    // the integer conversion, whose result is then undefined.
    if (!(percent <= 999)) // also NaN
        return 999;
    // -2^63 is exact as a double; anything below would overflow the conversion.
    constexpr double smallest = double(std::numeric_limits<qint64>::min());
    // Minus infinity ends here too. What passes lies between -2^63 and 999, where the conversion
    // is well defined.
    if (percent < smallest)
        return std::numeric_limits<qint64>::min();
    return qint64(percent);
}

// Example: 40 spent of a cap of 50 with no ratio sent gives 40 / 50 = 0.8, so the text ends in
// "(80%)" and the tint is the warning colour.
ZidiAppBudgetSummaryBlock::SpendRow ZidiAppBudgetSummaryBlock::spendRow(double spent, std::optional<double> limit,
                                                                        std::optional<double> ratio, bool exceeded,
                                                                        ZidiLanguage language)
{
    using ZidiCreditsUIFormatter::formatCredits;
    SpendRow row;
    // A missing, zero or negative limit means no cap. The ratio depends on this test first,
    // because value_or() evaluates its division even when a ratio was sent, and that reads *limit.
    row.hasCap = limit && *limit > 0;
    // A row without a cap ignores a ratio the server sent.
    row.ratio = row.hasCap ? ratio.value_or(spent / *limit) : 0;
    const bool reached = exceeded && row.ratio >= 1;
    const QString unit = zidiText(QStringLiteral("cr"), QStringLiteral("kr"), language);
    if (row.hasCap)
        row.valueText = formatCredits(spent, language) + QStringLiteral(" / ") + formatCredits(*limit, language) + u' ' + unit
                        + QStringLiteral(" (") + QString::number(percentage(row.ratio)) + QStringLiteral("%)");
    else
        row.valueText = formatCredits(spent, language) + u' ' + unit + QStringLiteral(" · ")
                        + zidiText(QStringLiteral("No cap"), QStringLiteral("Limitsiz"), language);
    using namespace ZidiGlassTokens;
    // Below 0.8 the tint is success, from 0.8 warning and from 1 danger. It uses the unrounded
    // ratio, so 0.996 reads 100% but still has the warning tint.
    row.tint = zidiQColor(row.ratio >= 1 || reached ? danger : row.ratio >= 0.8 ? warning : success);
    return row;
}

void ZidiAppBudgetSummaryBlock::setContent(const QString &appName, const std::optional<ZidiAppBudgetStatus> &budget,
                                           const QList<ZidiBudgetWarning> &warnings, ZidiLanguage language)
{
    using namespace ZidiGlassTokens;
    // Set before the first t() call, which reads it.
    m_language = language;
    m_title->setText(t(appName + QStringLiteral(" Spending"), appName + QStringLiteral(" Harcaması")));

    const bool exceeded = budget && budget->exceeded;
    const bool near = budget && budget->nearLimit;
    m_chip->setVisible(exceeded || near);
    if (exceeded || near) {
        // Starts from the chip's current look and replaces just the tint, so the opacities and the
        // padding from the constructor stay.
        ZidiTintedCapsule::Look look = m_chip->look();
        look.tint = zidiQColor(exceeded ? danger : warning);
        m_chip->setLook(look);
        m_chip->setText(exceeded ? t(QStringLiteral("Cap Reached"), QStringLiteral("Limit Doldu"))
                                 : t(QStringLiteral("Near Cap"), QStringLiteral("Limite Yakın")));
    }

    // Either both spend rows or the line for a missing budget is visible, not a mix.
    m_todayRow->setVisible(budget.has_value());
    m_monthRow->setVisible(budget.has_value());
    m_noBudget->setVisible(!budget);
    if (budget) {
        m_todayRow->set(t(QStringLiteral("Today"), QStringLiteral("Bugün")),
                        spendRow(budget->spentTodayCredits, budget->dailyLimitCredits, budget->dailyRatio, exceeded, language));
        m_monthRow->set(t(QStringLiteral("This Month"), QStringLiteral("Bu Ay")),
                        spendRow(budget->spentMonthCredits, budget->monthlyLimitCredits, budget->monthlyRatio, exceeded,
                                 language));
    } else {
        m_noBudget->setText(t(QStringLiteral("No spending cap configured for ") + appName + QStringLiteral(" yet."),
                              appName + QStringLiteral(" için henüz harcama limiti tanımlanmadı.")));
    }

    // Rows follow the warnings' order; a row whose id is still there is
    // reused (the same id twice takes two rows).
    QMultiHash<QString, ZidiBudgetWarningRow *> unused;
    // All present rows start as candidates. Each match below takes one out, so what is left
    // belongs to warnings that are gone.
    for (ZidiBudgetWarningRow *row : std::as_const(m_warningRows))
        unused.insert(row->id(), row);
    QList<ZidiBudgetWarningRow *> rows;
    rows.reserve(warnings.size());
    for (const ZidiBudgetWarning &warning : warnings) {
        const auto found = unused.find(warning.id());
        // Example: with rows a and b and new warnings b and c, the row of b is reused, c gets a
        // new row and a is left over.
        if (found != unused.end()) {
            rows.append(found.value());
            // Without this, a second warning with the same id would get the same widget again.
            unused.erase(found);
        } else {
            rows.append(new ZidiBudgetWarningRow(warning, zidiQColor(warning.isCritical() ? danger : ZidiGlassTokens::warning),
                                                 m_warningsBox));
        }
    }
    // A deleted widget leaves its parent and its layout by itself. m_warningRows still holds the
    // old pointers until it is assigned below, so nothing may read it in between.
    qDeleteAll(unused);
    // addWidget() appends, so all rows are taken out first and the second loop then sets the order
    // of the warnings. removeWidget() does not delete a row, and it does nothing for a new one
    // that is not in the layout yet.
    for (ZidiBudgetWarningRow *row : std::as_const(rows))
        m_warningsColumn->removeWidget(row);
    for (ZidiBudgetWarningRow *row : std::as_const(rows))
        m_warningsColumn->addWidget(row);
    m_warningRows = rows;
    m_warningsBox->setVisible(!rows.isEmpty());
}
