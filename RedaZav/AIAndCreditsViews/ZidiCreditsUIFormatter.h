#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <optional>

// Numbers of the credits and model views as short texts, and the budget
// editor's cap fields read back. Pure functions, any thread.
namespace ZidiCreditsUIFormatter {

// A credit amount in the language's number form: up to two fraction digits
// below 100 when the value is not whole, none from 100 up (half to even).
// Negative and non-finite values show as 0.
QString formatCredits(double value, ZidiLanguage language);

// "%.1f GB" from 2^30 bytes up, else "%.0f MB"; "" below 1 byte.
QString formatBytes(qint64 bytes);

struct LimitInput
{
    bool valid = false;
    // Absent with `valid`: no cap (a blank field or 0).
    std::optional<double> value;

    friend bool operator==(const LimitInput &, const LimitInput &) = default;
};

// One cap field: trimmed, spaces dropped, "," read as "."; the whole text
// must be a number (C form) that is finite and not negative.
LimitInput parseLimitInput(const QString &text);

// The field text for a stored cap: "" for none, a whole number when within
// 0.005 of one, else two decimals with a point.
QString editableNumberText(std::optional<double> value);

} // namespace ZidiCreditsUIFormatter
