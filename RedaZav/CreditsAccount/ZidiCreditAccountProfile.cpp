/*
 * Does the arithmetic of the signed-in account and converts it from and to JSON. Amounts stay
 * whole micros and become credits or dollars only when asked for. Divisions by the credit unit go
 * through clampedUnit, so a unit of 0 or less cannot divide by zero. The checked way in is
 * fromJson, which turns a problem noted by the reader into a decoding error; decode alone returns
 * a record either way.
 */
#include "ZidiCreditAccountProfile.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

constexpr double defaultLowBalanceThresholdCredits = 2000;

qint64 clampedUnit(qint64 unit)
{
    return unit > 1 ? unit : 1;
}

template <typename T>
QJsonArray arrayOf(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

} // namespace

namespace ZidiMicros {

// 1.5 dollars at a scale of 1,000,000 give 1,500,000 micros; 1.5 credits at a scale of 1000 give
// 1500.
qint64 fromAmount(double amount, double scale)
{
    const double micros = std::round(amount * scale);
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // becomes 0.
    if (!(micros > 0))
        return 0;
    // 2^63 is one more than the largest qint64 and exact as a double. Casting a value from there
    // upwards would be undefined, so it is caught first.
    if (micros >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(micros);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace ZidiMicros

// 2,500,000 available micros at 1000 per credit are 2500 credits.
double ZidiCreditAccountProfile::creditsAvailable() const
{
    return double(availableMicros) / double(clampedUnit(creditUnitMicros));
}

double ZidiCreditAccountProfile::creditsHeld() const
{
    return double(heldMicros) / double(clampedUnit(creditUnitMicros));
}

double ZidiCreditAccountProfile::availableUSD() const
{
    return double(availableMicros) / 1'000'000.0;
}

ZidiCreditAccountProfile ZidiCreditAccountProfile::updatingBalance(std::optional<double> usd,
                                                                   std::optional<double> credits) const
{
    const qint64 unit = clampedUnit(creditUnitMicros);
    qint64 available = 0;
    // A dollar value that is NaN or infinite falls through to the credits instead of ending the
    // update.
    if (usd && std::isfinite(*usd))
        available = ZidiMicros::fromAmount(*usd, 1'000'000.0);
    else if (credits && std::isfinite(*credits))
        available = ZidiMicros::fromAmount(*credits, double(unit));
    else
        return *this;

    ZidiCreditAccountProfile updated = *this;
    updated.availableMicros = available;
    // The hold is left untouched, so the total is rebuilt from the new available amount plus what
    // is held.
    updated.balanceMicros = ZidiMicros::saturatingAdd(available, heldMicros);
    updated.creditUnitMicros = unit;
    // Nothing available is low even when the threshold is 0. Without a threshold, 1,500,000 micros
    // at 1000 per credit are 1500 credits, below 2000, and so low.
    updated.lowBalance = available == 0
        || double(available) / double(unit) < lowBalanceThresholdCredits.value_or(defaultLowBalanceThresholdCredits);
    return updated;
}

ZidiCreditAccountProfile ZidiCreditAccountProfile::decode(ZidiJsonReader &reader)
{
    ZidiCreditAccountProfile profile;
    profile.userId = reader.optionalString("user_id");
    profile.email = reader.optionalString("email");
    profile.name = reader.optionalString("name");
    profile.availableMicros = reader.optionalInt64("available_micros").value_or(0);
    profile.heldMicros = reader.optionalInt64("held_micros").value_or(0);
    // The sum stands in only when the server sends no total, which is why available and held are
    // read first.
    profile.balanceMicros = reader.optionalInt64("balance_micros")
                                .value_or(ZidiMicros::saturatingAdd(profile.availableMicros, profile.heldMicros));
    profile.creditUnitMicros = clampedUnit(reader.optionalInt64("credit_unit_micros").value_or(1000));
    profile.lowBalance = reader.optionalBool("low_balance").value_or(false);
    profile.portalUrl = reader.optionalString("portal_url").value_or(ZidiCreditsAccountManager::defaultPortalURL());
    profile.lowBalanceThresholdCredits = reader.optionalDouble("low_balance_threshold_credits");
    profile.appBudgets = reader.optionalList<ZidiAppBudgetStatus>("app_budgets", &ZidiAppBudgetStatus::decode);
    profile.currentAppBudget = reader.optionalObject<ZidiAppBudgetStatus>("current_app_budget", &ZidiAppBudgetStatus::decode);
    profile.budgetWarnings = reader.optionalList<ZidiBudgetWarning>("budget_warnings", &ZidiBudgetWarning::decode);
    return profile;
}

ZidiExpected<ZidiCreditAccountProfile, ZidiCreditsError> ZidiCreditAccountProfile::fromJson(const QJsonObject &object)
{
    ZidiJsonReader reader(object);
    ZidiCreditAccountProfile profile = decode(reader);
    if (!reader.ok())
        return zidiUnexpected(ZidiCreditsError::decoding(reader.error()));
    return profile;
}

QJsonObject ZidiCreditAccountProfile::toJson() const
{
    QJsonObject object;
    if (userId)
        object.insert(QStringLiteral("user_id"), *userId);
    if (email)
        object.insert(QStringLiteral("email"), *email);
    if (name)
        object.insert(QStringLiteral("name"), *name);
    object.insert(QStringLiteral("balance_micros"), balanceMicros);
    object.insert(QStringLiteral("held_micros"), heldMicros);
    object.insert(QStringLiteral("available_micros"), availableMicros);
    object.insert(QStringLiteral("credit_unit_micros"), creditUnitMicros);
    object.insert(QStringLiteral("low_balance"), lowBalance);
    object.insert(QStringLiteral("portal_url"), portalUrl);
    if (lowBalanceThresholdCredits)
        object.insert(QStringLiteral("low_balance_threshold_credits"), *lowBalanceThresholdCredits);
    // An absent list is left out, while an empty one is written as [], so the two stay distinct.
    if (appBudgets)
        object.insert(QStringLiteral("app_budgets"), arrayOf(*appBudgets));
    if (currentAppBudget)
        object.insert(QStringLiteral("current_app_budget"), currentAppBudget->toJson());
    if (budgetWarnings)
        object.insert(QStringLiteral("budget_warnings"), arrayOf(*budgetWarnings));
    return object;
}
