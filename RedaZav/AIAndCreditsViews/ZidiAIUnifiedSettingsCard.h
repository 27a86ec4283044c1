#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiUnifiedModelRowItem.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ZidiAIModelCatalogStore;
class ZidiAIUnifiedSettingsUIState;
class ZidiCreditsAccountStore;
class ZidiAICardSections;

// The one place a user decides how the AI features are powered (shared
// credits, an own key, a local server) and which model they use: the credits
// card, quick picks, the searchable list of all models, provider modes with
// the own key, and the advanced settings. It stores nothing: a choice goes
// through the host's configuration setter, keys go to the host's callbacks,
// account and catalog work to the two shared stores (not owned; they must
// outlive the card). A change of the catalog or the language rebuilds the
// rows; a change of the account, the card's state or (told by the host) the
// configuration or saved-key flag renders the sections again over the same
// rows (a search keystroke only the list); collapsed sections build
// nothing. GUI thread.
class ZidiAIUnifiedSettingsCard : public QWidget
{
    Q_OBJECT

public:
    using KeyOutcome = ZidiExpected<void, ZidiKeychainError>;

    struct Host
    {
        std::function<ZidiAIConfig()> config;
        std::function<void(const ZidiAIConfig &)> setConfig;
        bool hasSavedAPIKey = false;
        // Stores the trimmed key, answering later (the keyring may be slow);
        // the card shows it is busy meanwhile and says "saved" only on success.
        std::function<QFuture<KeyOutcome>(const QString &)> onSaveAPIKey;
        // Empty: no Clear button. Succeeds only when the key is gone.
        std::function<QFuture<KeyOutcome>()> onClearAPIKey;
        // Empty: no ZidiMind button.
        std::function<void()> onConnectZidiMind;
        QColor accentColor;
        std::optional<ZidiLanguage> language;
    };

    ZidiAIUnifiedSettingsCard(Host host, ZidiCreditsAccountStore *creditsStore, ZidiAIModelCatalogStore *catalogStore,
                              QWidget *parent = nullptr);
    ~ZidiAIUnifiedSettingsCard() override;

    // The host's configuration or saved-key flag changed.
    void configDidChange();
    void setHasSavedAPIKey(bool saved);
    void setLanguageOverride(std::optional<ZidiLanguage> language);

    ZidiAIUnifiedSettingsUIState &uiState() const { return *m_uiState; }
    // The card's language: the override, else the suite's.
    ZidiLanguage language() const;
    QString t(const QString &english, const QString &turkish) const;

    // The rows of the latest rebuild.
    const QList<ZidiUnifiedModelRowItem> &rows() const { return m_rows; }
    // What a tap on a tile or list row does, and what a provider tile does.
    void applyModelSelection(const ZidiUnifiedModelRowItem &row);
    void selectProvider(ZidiAIProvider provider);
    void saveAPIKey();
    void clearAPIKey();
    // A Save or Clear waits for the host's answer.
    bool isKeyOperationRunning() const { return m_keyOperation != KeyOperation::none; }
    void updateModelList();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class ZidiAICardSections;
    enum class KeyOperation { none, saving, removing };
    void rebuild();
    void runKeyOperation(KeyOperation operation, QFuture<KeyOutcome> outcome);

    Host m_host;
    QPointer<ZidiCreditsAccountStore> m_creditsStore;
    QPointer<ZidiAIModelCatalogStore> m_catalogStore;
    ZidiAIUnifiedSettingsUIState *m_uiState = nullptr;
    QList<ZidiUnifiedModelRowItem> m_rows;
    std::unique_ptr<ZidiAICardSections> m_sections;
    quint64 m_appearance = 0;
    KeyOperation m_keyOperation = KeyOperation::none;
};
