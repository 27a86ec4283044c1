/*
 * Edits two credit caps in a foldable form. Typing goes into the state object, signals of the
 * state and the store call render(), and render() sets texts, visibility and enabled flags from
 * those two sources. Save and Clear start a store call and return; the outcome comes back in a
 * callback that writes to the state object, which triggers the next render. Opening has to refill
 * the state before it expands, so that the form appears with the stored caps.
 */
#include "ZidiAppBudgetEditorBlock.h"

#include "RedaZav/AIAndCreditsViews/ZidiBudgetEditorUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/AIAndCreditsViews/ZidiDisclosureRow.h"
#include "RedaZav/AIAndCreditsViews/ZidiTintedPanel.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit *capField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    zidiGlassInputField(field, 8, 8, 5);
    return field;
}

// Sets the text only when it differs, so the cursor stays where the user is.
void syncText(QLineEdit *field, const QString &text)
{
    // setText() does not emit textEdited, the signal the constructor listens to, so this write
    // does not travel back into the state. Right after typing, the state already holds the field's
    // text and the write is skipped.
    if (field->text() != text)
        field->setText(text);
}

// Decides whether render() offers Clear. A missing cap counts as 0: no daily cap with a monthly
// cap of 500 gives true, both at 0 or missing gives false.
bool hasPositiveCap(const std::optional<ZidiAppBudgetStatus> &budget)
{
    return budget && (budget->dailyLimitCredits.value_or(0) > 0 || budget->monthlyLimitCredits.value_or(0) > 0);
}

} // namespace

ZidiAppBudgetEditorBlock::ZidiAppBudgetEditorBlock(ZidiCreditsAccountStore *store, ZidiLanguage language, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_language(language)
    , m_state(new ZidiBudgetEditorUIState(this))
{
    using namespace ZidiGlassTokens;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_header = new ZidiDisclosureRow(10, 6, zidiQColor(textSecondary), this);
    m_header->setObjectName(QStringLiteral("budgetEditorHeader"));
    m_header->setTextLook(ZidiFont::system(11.5, QFont::DemiBold), zidiQColor(textPrimary));
    connect(m_header, &QAbstractButton::clicked, this, &ZidiAppBudgetEditorBlock::toggleExpanded);
    column->addWidget(m_header);

    m_form = new ZidiTintedPanel(zidiQColor(surface1), zidiQColor(borderSubtle), 10, this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(10, 10, 10, 10);
    form->setSpacing(8);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    // The first two parameters are references to the member pointers, so a call fills for example
    // m_dailyLabel and m_dailyField directly. Both columns get stretch 1 and so share the width
    // equally.
    const auto addColumn = [&](QLabel *&label, QLineEdit *&field, const QString &name) {
        auto *fieldColumn = new QVBoxLayout;
        fieldColumn->setSpacing(3);
        label = zidiTextLabel(QString(), ZidiFont::system(10.5, QFont::Medium), zidiQColor(textSecondary), m_form);
        field = capField(m_form);
        field->setObjectName(name);
        fieldColumn->addWidget(label);
        fieldColumn->addWidget(field);
        fields->addLayout(fieldColumn, 1);
    };
    addColumn(m_dailyLabel, m_dailyField, QStringLiteral("dailyLimitField"));
    addColumn(m_monthlyLabel, m_monthlyField, QStringLiteral("monthlyLimitField"));
    form->addLayout(fields);
    // Typing changes only the texts; a redraw never writes back into the field.
    connect(m_dailyField, &QLineEdit::textEdited, m_state, &ZidiBudgetEditorUIState::setDailyLimitText);
    connect(m_monthlyField, &QLineEdit::textEdited, m_state, &ZidiBudgetEditorUIState::setMonthlyLimitText);

    m_message = zidiTextLabel(QString(), ZidiFont::system(11), zidiQColor(textSecondary), m_form);
    m_message->setObjectName(QStringLiteral("budgetEditorMessage"));
    m_message->setWordWrap(true);
    form->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_saveButton = new ZidiPrimaryButton(QString(), m_form);
    m_saveButton->setObjectName(QStringLiteral("saveCapsButton"));
    connect(m_saveButton, &QAbstractButton::clicked, this, &ZidiAppBudgetEditorBlock::saveCaps);
    m_clearButton = new ZidiGlassButton(QString(), m_form);
    m_clearButton->setObjectName(QStringLiteral("clearCapsButton"));
    connect(m_clearButton, &QAbstractButton::clicked, this, &ZidiAppBudgetEditorBlock::clearCaps);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    form->addLayout(buttons);
    column->addWidget(m_form);

    // A state setter that changes a value runs render() at once, so one hydrate() can redraw up to
    // three times.
    connect(m_state, &ZidiBudgetEditorUIState::changed, this, &ZidiAppBudgetEditorBlock::render);
    // Without a store the block still draws and folds; Save checks the input but sends nothing,
    // and Clear returns at once.
    if (m_store) {
        connect(m_store, &ZidiCreditsAccountStore::isSavingBudgetChanged, this, &ZidiAppBudgetEditorBlock::render);
        connect(m_store, &ZidiCreditsAccountStore::changed, this, &ZidiAppBudgetEditorBlock::render);
    }
    // The widgets above were created with empty texts; this call fills the header and hides the
    // form, since the state starts closed.
    render();
}

// Both literals are read as UTF-8, which the Turkish letters need.
QString ZidiAppBudgetEditorBlock::t(const char *english, const char *turkish) const
{
    return zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish), m_language);
}

void ZidiAppBudgetEditorBlock::setLanguage(ZidiLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    render();
}

void ZidiAppBudgetEditorBlock::toggleExpanded()
{
    // Only opening reloads, so text left unsaved at the last closing gives way to the stored caps.
    if (!m_state->isExpanded()) {
        m_state->hydrate(m_store ? m_store->currentAppBudget() : std::nullopt);
        m_state->setSavedNotice(std::nullopt);
    }
    // Comes last because render() skips the fields while the form is closed: the refilled texts
    // reach the widgets in the redraw that this call triggers.
    m_state->setExpanded(!m_state->isExpanded());
}

void ZidiAppBudgetEditorBlock::saveCaps()
{
    // Old messages go first, so that an attempt which ends in an error does not leave an earlier
    // success notice in the state.
    m_state->setValidationError(std::nullopt);
    m_state->setSavedNotice(std::nullopt);
    // Reads the state's texts, not the widgets'; textEdited and syncText() keep the two equal
    // while the form is open.
    const ZidiCreditsUIFormatter::LimitInput daily = ZidiCreditsUIFormatter::parseLimitInput(m_state->dailyLimitText());
    const ZidiCreditsUIFormatter::LimitInput monthly = ZidiCreditsUIFormatter::parseLimitInput(m_state->monthlyLimitText());
    // One invalid text stops both caps, so a daily cap is not sent while the monthly one is
    // unreadable.
    if (!daily.valid || !monthly.valid) {
        m_state->setValidationError(t("Enter valid non-negative numbers (or leave blank for unlimited).",
                                      "Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın)."));
        return;
    }
    // m_store is a QPointer and reads null once the store has been destroyed. The check comes
    // after validation, so input errors show even then.
    if (!m_store)
        return;
    // The store refuses a change while one runs (done(false) at once), and
    // reports failures in its lastError: only a true result earns the notice.
    const QString notice = t("App limits updated.", "Uygulama limitleri güncellendi.");
    // The notice is translated before the call, so the callback needs neither this block nor its
    // language.
    m_store->saveAppBudget(std::nullopt, daily.value, monthly.value, std::nullopt,
                           [state = QPointer<ZidiBudgetEditorUIState>(m_state), notice](bool saved) {
                               // The state is a child of the block and dies with it. The QPointer
                               // then reads null, and an answer that arrives late does nothing.
                               if (saved && state)
                                   state->setSavedNotice(notice);
                           });
}

void ZidiAppBudgetEditorBlock::clearCaps()
{
    if (!m_store)
        return;
    const QString notice = t("Caps removed.", "Limitler kaldırıldı.");
    m_store->deleteAppBudget(std::nullopt, [state = QPointer<ZidiBudgetEditorUIState>(m_state), notice](bool deleted) {
        // After a refusal or failure the typed texts and the messages stay as they were.
        if (!deleted || !state)
            return;
        // Emptied here directly, because render() copies the fields from the state and not from
        // the store's budget.
        state->setDailyLimitText(QString());
        state->setMonthlyLimitText(QString());
        state->setValidationError(std::nullopt);
        state->setSavedNotice(notice);
    });
}

// Derives the view from m_state, m_store and m_language and writes to none of them, so calling it
// again with the same values changes nothing on screen.
void ZidiAppBudgetEditorBlock::render()
{
    using namespace ZidiGlassTokens;
    const bool expanded = m_state->isExpanded();
    m_header->setText(t("App Spending Caps", "Uygulama Harcama Limitleri"));
    m_header->setOpen(expanded);
    m_header->setTrailingText(expanded ? t("Hide", "Gizle") : t("Edit", "Düzenle"), ZidiFont::system(11, QFont::Medium));
    m_form->setVisible(expanded);
    // The form's texts may be out of date while it is closed; the expansion that shows it runs
    // this method to the end.
    if (!expanded)
        return;

    m_dailyLabel->setText(t("Daily Cap (cr)", "Günlük Limit (kr)"));
    m_monthlyLabel->setText(t("Monthly Cap (cr)", "Aylık Limit (kr)"));
    for (QLineEdit *field : {m_dailyField, m_monthlyField})
        field->setPlaceholderText(t("Unlimited", "Limitsiz"));
    syncText(m_dailyField, m_state->dailyLimitText());
    syncText(m_monthlyField, m_state->monthlyLimitText());

    const std::optional<QString> error = m_state->validationError();
    const std::optional<QString> notice = m_state->savedNotice();
    // An error wins over a notice in both text and colour. With neither, the line is hidden and
    // its text emptied.
    m_message->setVisible(error || notice);
    m_message->setText(error ? *error : notice.value_or(QString()));
    zidiSetTextColor(m_message, zidiQColor(error ? danger : success));

    // A missing store counts as not saving. While the store saves, both buttons are disabled,
    // since a second change would be refused.
    const bool saving = m_store && m_store->isSavingBudget();
    m_saveButton->setText(t("Save Caps", "Limitleri Kaydet"));
    // symbol "progress.spinner"
    m_saveButton->setSymbol(saving ? QStringLiteral("progress.spinner") : QString());
    m_saveButton->setEnabled(!saving);
    m_clearButton->setText(t("Clear", "Kaldır"));
    // Depends on the store's current budget and not on the typed texts: typing 50 into an uncapped
    // form does not bring up Clear.
    m_clearButton->setVisible(m_store && hasPositiveCap(m_store->currentAppBudget()));
    m_clearButton->setEnabled(!saving);
}
