#pragma once

#include "VozoZodod/Views/StudioStores.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LazyRowColumn;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QVBoxLayout;
class SymbolLabel;
class ZidiTintedChip;
class ElidedLabel;
struct VoiceSettings;
class VoiceStudioViewModel;
class ZidiAIUnifiedSettingsCard;
class ZidiGlassButton;
class ZidiPrimaryButton;
struct DictionaryReplacement;

// The Studio's "Dictionary & Engine" tab: the recognition engine and the
// optional whisper tool, AI polish, the replacement dictionary, and voice
// detection, injection and start-up settings, in one scrolling column of
// glass cards. The AI polish card holds the shared AI settings card, bound to
// the view model's AI configuration and key, over the stores it is given.
//
// Every control shows the view model's published state and changes it the
// one way the view model offers: a settings control writes its one field and
// calls persistSettings() (on each change, nothing debounced); values are
// pushed into the controls with their signals blocked, so a redraw or a
// language change never writes settings.json. The tab's form state (the add
// row, the launch-at-login box read from the system once) lives and dies with
// the tab. GUI thread only; the view model must outlive the tab.
class DictionaryEngineTabView final : public QWidget
{
    Q_OBJECT

public:
    DictionaryEngineTabView(VoiceStudioViewModel &viewModel, StudioStores stores,
                            ZidiProductPalette palette = ZidiProductPalette::deepCoral, QWidget *parent = nullptr);
    ~DictionaryEngineTabView() override;

    // The auto-stop choices, in the picker's order (0 = manual).
    static const QList<double> &timeoutOptions();
    // The threshold label's number: truncated toward zero, saturated at the
    // ends of the 64-bit range, 0 for NaN.
    static qint64 thresholdLabelValue(float thresholdDb);
    // Whether "Add" is enabled: both texts keep something once spaces and
    // tabs (not line breaks) are cut from their ends.
    static bool canAddRule(const QString &spoken, const QString &replacement);
    // What "Copy" puts on the clipboard when no whisper tool is found: shell
    // commands for a Debian or Ubuntu terminal that build whisper-cli,
    // install it into ~/.local/bin (where the app looks) and fetch a model
    // into `modelsFolder` (where the app looks for one).
    static QString whisperInstallCommands(const QString &modelsFolder);

    ZidiAIUnifiedSettingsCard *aiSettingsCard() const { return m_aiCard; }

private:
    QWidget *buildEngineCard();
    QWidget *buildAIPolishCard();
    ZidiAIUnifiedSettingsCard *buildAISettingsCard();
    QWidget *buildDictionaryCard();
    QWidget *buildBehaviorCard();
    QWidget *buildRuleRow(const DictionaryReplacement &rule);

    void retranslate();
    void refreshSettings();
    void refreshWhisperStatus();
    void refreshDictionary();
    void refreshAddButton();

    // Changes one field of the settings and stores them.
    void writeSettings(const std::function<void(VoiceSettings &)> &change);
    void browseForModel();
    void copyInstallHint();
    void addRule();
    void confirmResetDictionary();
    void setLaunchAtLogin(bool enabled);

    VoiceStudioViewModel &m_viewModel;
    StudioStores m_stores;
    ZidiProductPalette m_palette;

    // Engine card.
    SymbolLabel *m_engineTitle = nullptr;
    QLabel *m_engineLabel = nullptr;
    QButtonGroup *m_engineGroup = nullptr;
    QList<QRadioButton *> m_engineOptions;
    QLabel *m_whisperTitle = nullptr;
    ZidiTintedChip *m_statusPill = nullptr;
    ElidedLabel *m_toolPath = nullptr;
    QWidget *m_notFoundRow = nullptr;
    QLabel *m_notFoundText = nullptr;
    ZidiTintedChip *m_installHint = nullptr;
    ZidiGlassButton *m_copyHint = nullptr;
    QLineEdit *m_modelPath = nullptr;
    ZidiGlassButton *m_browse = nullptr;
    ZidiGlassButton *m_refresh = nullptr;
    QPointer<QFileDialog> m_modelDialog;

    // AI polish card.
    SymbolLabel *m_aiTitle = nullptr;
    QCheckBox *m_aiPolish = nullptr;
    QLabel *m_aiExplanation = nullptr;
    ZidiAIUnifiedSettingsCard *m_aiCard = nullptr;
    // The configuration the card last drew: other settings edits leave it be.
    std::optional<ZidiAIConfig> m_cardConfig;

    // Dictionary card.
    SymbolLabel *m_dictionaryTitle = nullptr;
    ZidiGlassButton *m_resetDictionary = nullptr;
    QLineEdit *m_newSpoken = nullptr;
    QLineEdit *m_newReplacement = nullptr;
    QCheckBox *m_newCaseSensitive = nullptr;
    ZidiPrimaryButton *m_addRule = nullptr;
    LazyRowColumn *m_rules = nullptr;

    // Behaviour card.
    SymbolLabel *m_behaviorTitle = nullptr;
    QLabel *m_thresholdLabel = nullptr;
    QSlider *m_threshold = nullptr;
    QLabel *m_thresholdValue = nullptr;
    QLabel *m_timeoutLabel = nullptr;
    QComboBox *m_timeout = nullptr;
    QCheckBox *m_preserveClipboard = nullptr;
    QCheckBox *m_hideDockIcon = nullptr;
    QCheckBox *m_startInMenuBarOnly = nullptr;
    QCheckBox *m_launchAtLogin = nullptr;
};
