#pragma once

#include "RedaZav/CreditsAccount/ZidiAppBudgetStatus.h"

#include <QObject>
#include <QString>

#include <optional>

// What the budget editor keeps while it exists: whether the form is open,
// the two cap texts as typed (credits), the input error and the success
// notice. Starts closed and empty. GUI thread; `changed` follows every
// setter that changed a value.
class ZidiBudgetEditorUIState : public QObject
{
    Q_OBJECT

public:
    explicit ZidiBudgetEditorUIState(QObject *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded) { assign(m_isExpanded, expanded); }
    QString dailyLimitText() const { return m_dailyLimitText; }
    void setDailyLimitText(const QString &text) { assign(m_dailyLimitText, text); }
    QString monthlyLimitText() const { return m_monthlyLimitText; }
    void setMonthlyLimitText(const QString &text) { assign(m_monthlyLimitText, text); }
    std::optional<QString> validationError() const { return m_validationError; }
    void setValidationError(const std::optional<QString> &error) { assign(m_validationError, error); }
    std::optional<QString> savedNotice() const { return m_savedNotice; }
    void setSavedNotice(const std::optional<QString> &notice) { assign(m_savedNotice, notice); }

    // Fills both texts from the stored caps (empty for none) and clears the
    // input error; the open state and the notice stay.
    void hydrate(const std::optional<ZidiAppBudgetStatus> &budget);

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    bool m_isExpanded = false;
    QString m_dailyLimitText;
    QString m_monthlyLimitText;
    std::optional<QString> m_validationError;
    std::optional<QString> m_savedNotice;
};
