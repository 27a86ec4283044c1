#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class ZidiBudgetEditorUIState;
class ZidiCreditsAccountStore;
class ZidiDisclosureRow;
class ZidiGlassButton;
class ZidiPrimaryButton;
class ZidiTintedPanel;

// The hosting app's daily and monthly credit caps as a form folded behind
// its header: opening it fills the fields from the store's current budget;
// Save sends the parsed caps (blank or 0: no cap) and Clear removes the
// budget, both through the store, which runs one budget change at a time.
// A notice shows only after the store reports success; failures reach the
// embedding view through the store's lastError. Its state object lives as
// long as the block. GUI thread only.
class ZidiAppBudgetEditorBlock : public QWidget
{
    Q_OBJECT

public:
    ZidiAppBudgetEditorBlock(ZidiCreditsAccountStore *store, ZidiLanguage language, QWidget *parent = nullptr);

    ZidiBudgetEditorUIState *uiState() const { return m_state; }
    ZidiLanguage language() const { return m_language; }
    void setLanguage(ZidiLanguage language);

    // The header's action: opening re-fills the fields and drops the notice.
    void toggleExpanded();
    // Save's action: an invalid field sets the input error and sends nothing.
    void saveCaps();
    // Clear's action.
    void clearCaps();

private:
    QString t(const char *english, const char *turkish) const;
    void render();

    QPointer<ZidiCreditsAccountStore> m_store;
    ZidiLanguage m_language;
    ZidiBudgetEditorUIState *m_state = nullptr;

    ZidiDisclosureRow *m_header = nullptr;
    ZidiTintedPanel *m_form = nullptr;
    QLabel *m_dailyLabel = nullptr;
    QLabel *m_monthlyLabel = nullptr;
    QLineEdit *m_dailyField = nullptr;
    QLineEdit *m_monthlyField = nullptr;
    QLabel *m_message = nullptr;
    ZidiPrimaryButton *m_saveButton = nullptr;
    ZidiGlassButton *m_clearButton = nullptr;
};
