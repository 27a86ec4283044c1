#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class ZidiJsonReader;

// One application's spending caps and spend, in credits, as the account
// server reports them. A cap of 0 counts as no cap.
struct ZidiAppBudgetStatus
{
    QString app;
    std::optional<double> dailyLimitCredits;
    std::optional<double> monthlyLimitCredits;
    double spentTodayCredits = 0;
    double spentMonthCredits = 0;
    std::optional<double> dailyRatio;
    std::optional<double> monthlyRatio;
    bool nearLimit = false;
    bool exceeded = false;
    std::optional<double> lowBalanceThresholdCredits;

    QString id() const { return app; }
    // The server's ratio, else spend over a positive cap.
    std::optional<double> effectiveDailyRatio() const;
    std::optional<double> effectiveMonthlyRatio() const;
    bool hasAnyLimit() const;

    static ZidiAppBudgetStatus decode(ZidiJsonReader &reader);
    // Absent members are left out.
    QJsonObject toJson() const;

    friend bool operator==(const ZidiAppBudgetStatus &, const ZidiAppBudgetStatus &) = default;
};
