#pragma once

#include "RedaZav/CreditsAccount/ZidiAppBudgetStatus.h"
#include "RedaZav/CreditsAccount/ZidiBudgetWarning.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class ZidiTintedCapsule;
class ZidiBudgetSpendRow;
class ZidiBudgetWarningRow;

// Read-only summary of the hosting app's credit budget: a header with a
// status chip, today's and this month's spend against the caps with thin
// bars, and the account's budget warnings (rows kept by the warning's id).
// It stores nothing of its own: the embedding view passes the store's data
// again whenever the store changes. Server texts show as plain text.
// GUI thread only.
class ZidiAppBudgetSummaryBlock : public QWidget
{
    Q_OBJECT

public:
    ZidiAppBudgetSummaryBlock(const QString &appName, const std::optional<ZidiAppBudgetStatus> &budget,
                              const QList<ZidiBudgetWarning> &warnings, ZidiLanguage language, QWidget *parent = nullptr);
    ~ZidiAppBudgetSummaryBlock() override;

    // Shows new data; warning rows whose id stays are kept, not rebuilt.
    void setContent(const QString &appName, const std::optional<ZidiAppBudgetStatus> &budget,
                    const QList<ZidiBudgetWarning> &warnings, ZidiLanguage language);

    // What one spend row shows.
    struct SpendRow
    {
        bool hasCap = false;
        double ratio = 0;
        QString valueText;
        QColor tint;
    };
    static SpendRow spendRow(double spent, std::optional<double> limit, std::optional<double> ratio, bool exceeded,
                             ZidiLanguage language);
    // ratio × 100 rounded (halves away from zero), at most 999 (also for a
    // ratio that is not a number); a ratio too negative for 64 bits gives
    // the smallest 64-bit integer instead of overflowing.
    static qint64 percentage(double ratio);

private:
    QString t(const QString &english, const QString &turkish) const;

    ZidiLanguage m_language;
    QLabel *m_title = nullptr;
    ZidiTintedCapsule *m_chip = nullptr;
    ZidiBudgetSpendRow *m_todayRow = nullptr;
    ZidiBudgetSpendRow *m_monthRow = nullptr;
    QLabel *m_noBudget = nullptr;
    QWidget *m_warningsBox = nullptr;
    QVBoxLayout *m_warningsColumn = nullptr;
    QList<ZidiBudgetWarningRow *> m_warningRows;
};
