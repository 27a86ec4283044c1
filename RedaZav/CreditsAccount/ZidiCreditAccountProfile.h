#pragma once

#include "RedaZav/CreditsAccount/ZidiAppBudgetStatus.h"
#include "RedaZav/CreditsAccount/ZidiBudgetWarning.h"
#include "RedaZav/CreditsAccount/ZidiCreditsError.h"
#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The signed-in account as the account server reports it. Money in micros
// (1,000,000 per US dollar); one credit is `creditUnitMicros` micros.
struct ZidiCreditAccountProfile
{
    std::optional<QString> userId;
    std::optional<QString> email;
    std::optional<QString> name;
    qint64 balanceMicros = 0;
    qint64 heldMicros = 0;
    qint64 availableMicros = 0;
    qint64 creditUnitMicros = 1000;
    bool lowBalance = false;
    QString portalUrl;
    std::optional<double> lowBalanceThresholdCredits;
    std::optional<QList<ZidiAppBudgetStatus>> appBudgets;
    std::optional<ZidiAppBudgetStatus> currentAppBudget;
    std::optional<QList<ZidiBudgetWarning>> budgetWarnings;

    double creditsAvailable() const;
    double creditsHeld() const;
    double availableUSD() const;

    // A copy with a new available balance: dollars win over credits, a value
    // that is absent or not finite counts as not given, and with neither the
    // profile comes back unchanged. Negative amounts become 0, amounts beyond
    // the 64-bit range the largest one.
    ZidiCreditAccountProfile updatingBalance(std::optional<double> availableUSD,
                                             std::optional<double> creditsAvailable) const;

    // Every key optional: {} is an empty account on the built-in portal.
    static ZidiExpected<ZidiCreditAccountProfile, ZidiCreditsError> fromJson(const QJsonObject &object);
    static ZidiCreditAccountProfile decode(ZidiJsonReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZidiCreditAccountProfile &, const ZidiCreditAccountProfile &) = default;
};

Q_DECLARE_METATYPE(ZidiCreditAccountProfile)

namespace ZidiMicros {
// `amount` × `scale` to the nearest whole micro (halves away from zero),
// negative results 0 and results beyond the 64-bit range its largest value.
qint64 fromAmount(double amount, double scale);
// a + b without overflowing.
qint64 saturatingAdd(qint64 a, qint64 b);
} // namespace ZidiMicros
