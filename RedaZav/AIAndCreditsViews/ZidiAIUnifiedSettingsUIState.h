/*
 * Holds plain values and announces when they change. The setters hand their field and the new
 * value to one private template, which compares, stores and then emits, so a listener that reads
 * back through the getters already sees the new value. The signal does not say which field
 * changed, so a listener has to re-read whatever it shows.
 */
#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiAIModelFilterCategory.h"
#include "RedaZav/AIAndCreditsViews/ZidiLanguageAwareUIState.h"

#include <QString>

#include <optional>

// The AI settings card's transient state: search text, filter, the typed key
// and its confirmation line, and which sections are open. Lives as long as
// the card; everything starts collapsed and empty. GUI thread. `changed`
// follows every setter that changed a value.
class ZidiAIUnifiedSettingsUIState : public ZidiLanguageAwareUIState
{
    Q_OBJECT

public:
    explicit ZidiAIUnifiedSettingsUIState(QObject *parent = nullptr);

    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query) { assign(m_searchQuery, query); }
    ZidiAIModelFilterCategory selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(ZidiAIModelFilterCategory category) { assign(m_selectedCategory, category); }
    QString apiKeyInput() const { return m_apiKeyInput; }
    void setApiKeyInput(const QString &input) { assign(m_apiKeyInput, input); }
    std::optional<QString> apiKeyFeedback() const { return m_apiKeyFeedback; }
    void setApiKeyFeedback(const std::optional<QString> &feedback) { assign(m_apiKeyFeedback, feedback); }
    bool showBudgetEditor() const { return m_showBudgetEditor; }
    void setShowBudgetEditor(bool show) { assign(m_showBudgetEditor, show); }
    bool showAllModels() const { return m_showAllModels; }
    void setShowAllModels(bool show) { assign(m_showAllModels, show); }
    bool showOwnKeySection() const { return m_showOwnKeySection; }
    void setShowOwnKeySection(bool show) { assign(m_showOwnKeySection, show); }
    bool showAdvancedSettings() const { return m_showAdvancedSettings; }
    void setShowAdvancedSettings(bool show) { assign(m_showAdvancedSettings, show); }

Q_SIGNALS:
    void changed();

private:
    // T is deduced from both arguments, so a setter's parameter must have exactly the field's
    // type, and that type needs operator==.
    template <typename T>
    void assign(T &field, const T &value)
    {
        // Stopping on equal values also ends the loop in which a slot of `changed` calls the same
        // setter again.
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString m_searchQuery;
    ZidiAIModelFilterCategory m_selectedCategory = ZidiAIModelFilterCategory::all;
    QString m_apiKeyInput;
    // No value and an empty string compare unequal here, so going from one to the other emits.
    std::optional<QString> m_apiKeyFeedback;
    bool m_showBudgetEditor = false;
    bool m_showAllModels = false;
    bool m_showOwnKeySection = false;
    bool m_showAdvancedSettings = false;
};
