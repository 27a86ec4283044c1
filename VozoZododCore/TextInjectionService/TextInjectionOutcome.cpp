/*
 * Builds each outcome from a default one, setting just the fields its kind has, so the rest keep
 * the header's defaults.
 */
#include "TextInjectionOutcome.h"

TextInjectionOutcome TextInjectionOutcome::injectedViaAX(std::optional<QString> appName)
{
    TextInjectionOutcome outcome;
    outcome.m_kind = Kind::injectedViaAX;
    outcome.m_appName = std::move(appName);
    return outcome;
}

// With reason and code left at their defaults, operator== still tells this from an AX outcome by
// kind.
TextInjectionOutcome TextInjectionOutcome::injectedViaPaste(std::optional<QString> appName, QString reason,
                                                           ReasonCode code)
{
    TextInjectionOutcome outcome;
    outcome.m_kind = Kind::injectedViaPaste;
    outcome.m_appName = std::move(appName);
    outcome.m_reason = std::move(reason);
    outcome.m_reasonCode = code;
    return outcome;
}

// The application name stays nullopt here, even when one was known.
TextInjectionOutcome TextInjectionOutcome::copiedToClipboardOnly(QString reason, ReasonCode code)
{
    TextInjectionOutcome outcome;
    outcome.m_kind = Kind::copiedToClipboardOnly;
    outcome.m_reason = std::move(reason);
    outcome.m_reasonCode = code;
    return outcome;
}
