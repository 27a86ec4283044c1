/*
 * Turns one app's budget record from JSON into numbers and back, and works out how much of each
 * cap is used. Decoding takes missing spend as 0 and missing flags as false, while caps and ratios
 * stay absent, so writing the record can leave them out again. The effective ratios are computed
 * on demand and not stored, so a written record holds only the ratios it was given.
 */
#include "ZidiAppBudgetStatus.h"

#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"

namespace {

// A given ratio wins even when it disagrees with spend and cap. Otherwise 50 spent of a cap of 200
// gives 0.25, and 250 gives 1.25, since nothing limits it to 1.
std::optional<double> ratio(std::optional<double> given, std::optional<double> limit, double spent)
{
    if (given)
        return given;
    // A cap of 0 would divide by zero, so it yields no ratio, just like an absent cap.
    if (limit && *limit > 0)
        return spent / *limit;
    return std::nullopt;
}

void insertIfPresent(QJsonObject &object, const char *key, std::optional<double> value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

std::optional<double> ZidiAppBudgetStatus::effectiveDailyRatio() const
{
    return ratio(dailyRatio, dailyLimitCredits, spentTodayCredits);
}

std::optional<double> ZidiAppBudgetStatus::effectiveMonthlyRatio() const
{
    return ratio(monthlyRatio, monthlyLimitCredits, spentMonthCredits);
}

bool ZidiAppBudgetStatus::hasAnyLimit() const
{
    return (dailyLimitCredits && *dailyLimitCredits > 0) || (monthlyLimitCredits && *monthlyLimitCredits > 0);
}

ZidiAppBudgetStatus ZidiAppBudgetStatus::decode(ZidiJsonReader &reader)
{
    // Problems gather in the reader and the record comes back regardless, so the caller has to
    // check the reader before using it.
    ZidiAppBudgetStatus budget;
    budget.app = reader.requiredString("app");
    budget.dailyLimitCredits = reader.optionalDouble("daily_limit_credits");
    budget.monthlyLimitCredits = reader.optionalDouble("monthly_limit_credits");
    budget.spentTodayCredits = reader.optionalDouble("spent_today_credits").value_or(0);
    budget.spentMonthCredits = reader.optionalDouble("spent_month_credits").value_or(0);
    budget.dailyRatio = reader.optionalDouble("daily_ratio");
    budget.monthlyRatio = reader.optionalDouble("monthly_ratio");
    budget.nearLimit = reader.optionalBool("near_limit").value_or(false);
    budget.exceeded = reader.optionalBool("exceeded").value_or(false);
    budget.lowBalanceThresholdCredits = reader.optionalDouble("low_balance_threshold_credits");
    return budget;
}

QJsonObject ZidiAppBudgetStatus::toJson() const
{
    QJsonObject object{{QStringLiteral("app"), app}};
    insertIfPresent(object, "daily_limit_credits", dailyLimitCredits);
    insertIfPresent(object, "monthly_limit_credits", monthlyLimitCredits);
    object.insert(QStringLiteral("spent_today_credits"), spentTodayCredits);
    object.insert(QStringLiteral("spent_month_credits"), spentMonthCredits);
    insertIfPresent(object, "daily_ratio", dailyRatio);
    insertIfPresent(object, "monthly_ratio", monthlyRatio);
    object.insert(QStringLiteral("near_limit"), nearLimit);
    object.insert(QStringLiteral("exceeded"), exceeded);
    insertIfPresent(object, "low_balance_threshold_credits", lowBalanceThresholdCredits);
    return object;
}
