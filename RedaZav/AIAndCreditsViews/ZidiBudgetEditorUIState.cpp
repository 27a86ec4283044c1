/*
 * Turns stored caps into editable texts through the class's own setters, so each value that
 * differs emits `changed` by itself and a repeated call with equal caps is silent.
 */
#include "ZidiBudgetEditorUIState.h"

#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"

ZidiBudgetEditorUIState::ZidiBudgetEditorUIState(QObject *parent) : QObject(parent) {}

void ZidiBudgetEditorUIState::hydrate(const std::optional<ZidiAppBudgetStatus> &budget)
{
    setDailyLimitText(ZidiCreditsUIFormatter::editableNumberText(budget ? budget->dailyLimitCredits : std::nullopt));
    setMonthlyLimitText(ZidiCreditsUIFormatter::editableNumberText(budget ? budget->monthlyLimitCredits : std::nullopt));
    setValidationError(std::nullopt);
}
