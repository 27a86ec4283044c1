#pragma once

#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "VozoZododCore/Model/VoiceSettings.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class DictationHistoryRow;
class DictationWaveformView;
class PermissionChipButton;
class StudioElidedText;
class VoiceStudioViewModel;
class ZidiGlassButton;
class ZidiPrimaryButton;
class ZidiTintedChip;

// The Studio's "Dictation & History" tab: one scrolling column of the live
// dictation card (start, finish, cancel, status, waveform, level, live
// transcript and the per-dictation options), the permissions bar and the
// history card with its search.
//
// Pure presentation over the view model: each part follows the change
// signal of what it shows, the four settings controls write one field and
// persist, values are pushed into widgets with their signals blocked (a
// redraw never writes settings.json). The form state (search text, the one
// open raw transcript) lives and dies with this widget. History rows are
// built as the scroll area reaches them. GUI thread only; the view model
// must outlive the tab.
class DictationHistoryTabView final : public QWidget
{
    Q_OBJECT

public:
    explicit DictationHistoryTabView(VoiceStudioViewModel &viewModel, QWidget *parent = nullptr,
                                     ZidiProductPalette palette = ZidiProductPalette::deepCoral);
    ~DictationHistoryTabView() override;

    // The history filtered by `query`: trimmed and lowercased, matched as a
    // substring of the final text, the raw text or the application name;
    // an empty query keeps everything; order kept.
    static QList<DictationHistoryItem> filterHistory(const QList<DictationHistoryItem> &history, const QString &query);
    // The list the history card shows now.
    QList<DictationHistoryItem> filteredHistory() const;

    // Parts, for tests and the accessibility walk.
    QScrollArea *scrollArea() const { return m_scroll; }
    ZidiPrimaryButton *primaryButton() const { return m_primary; }
    ZidiGlassButton *cancelButton() const { return m_cancel; }
    // One line; a long error ends in "…", its whole text in the tooltip.
    ElidedLabel *statusLabel() const { return m_status; }
    QLabel *clockLabel() const { return m_clock; }
    QLabel *levelLabel() const { return m_level; }
    StudioElidedText *transcript() const { return m_transcript; }
    DictationWaveformView *waveform() const { return m_waveform; }
    QComboBox *languagePicker() const { return m_languagePicker; }
    QComboBox *polishPicker() const { return m_polishPicker; }
    QCheckBox *stripFillersToggle() const { return m_stripFillers; }
    QCheckBox *autoInsertToggle() const { return m_autoInsert; }
    PermissionChipButton *microphoneChip() const { return m_microphoneChip; }
    PermissionChipButton *speechChip() const { return m_speechChip; }
    PermissionChipButton *accessibilityChip() const { return m_accessibilityChip; }
    ZidiGlassButton *recheckButton() const { return m_recheck; }
    QLabel *historyTitle() const { return m_historyTitle; }
    QLineEdit *searchField() const { return m_search; }
    ZidiGlassButton *clearAllButton() const { return m_clearAll; }
    QWidget *emptyState() const { return m_emptyState; }
    QLabel *emptyText() const { return m_emptyText; }
    // The rows built so far, in list order.
    QList<DictationHistoryRow *> builtRows() const;
    // The confirmation of Clear All while it is open.
    QMessageBox *clearConfirmation() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct UIState;

    QWidget *buildLiveCard();
    QWidget *buildPermissionsCard();
    QWidget *buildHistoryCard();
    void retranslate();
    void showStatus();
    void showTranscript();
    void showLevel();
    void showClock();
    void showSettings();
    void showPermissions();
    void refilter();
    void buildMoreRowsIfNeeded();
    void addRowToLayout(DictationHistoryRow *row);
    int builtRowsBottom() const;
    DictationHistoryRow *makeRow(const DictationHistoryItem &item);
    void showRawState();
    void updateHistoryHeader();
    std::optional<DictationHistoryItem> currentItem(const QUuid &id) const;
    void writeSettings(const std::function<void(VoiceSettings &)> &change);
    void confirmClearAll();

    VoiceStudioViewModel &m_viewModel;
    ZidiProductPalette m_palette;
    QColor m_accent;
    std::unique_ptr<UIState> m_ui;

    QScrollArea *m_scroll = nullptr;
    // Live card.
    QLabel *m_title = nullptr;
    ZidiTintedChip *m_hotkeyBadge = nullptr;
    QLabel *m_subtitle = nullptr;
    ZidiGlassButton *m_cancel = nullptr;
    ZidiPrimaryButton *m_primary = nullptr;
    DictationWaveformView *m_waveform = nullptr;
    ElidedLabel *m_status = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_level = nullptr;
    StudioElidedText *m_transcript = nullptr;
    QLabel *m_languageLabel = nullptr;
    QComboBox *m_languagePicker = nullptr;
    QLabel *m_polishLabel = nullptr;
    QComboBox *m_polishPicker = nullptr;
    QCheckBox *m_stripFillers = nullptr;
    QCheckBox *m_autoInsert = nullptr;
    // Permissions bar.
    QLabel *m_permissionsLabel = nullptr;
    PermissionChipButton *m_microphoneChip = nullptr;
    PermissionChipButton *m_speechChip = nullptr;
    PermissionChipButton *m_accessibilityChip = nullptr;
    ZidiGlassButton *m_recheck = nullptr;
    // History card.
    QLabel *m_historyTitle = nullptr;
    QLineEdit *m_search = nullptr;
    ZidiGlassButton *m_clearAll = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QMessageBox *m_confirmation = nullptr;
};
