#pragma once

#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QWidget>

class MeetingDetailPane;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QToolButton;
class SymbolLabel;
class VoiceStudioViewModel;
class ZidiPrimaryButton;

// The Studio's "Meeting Notes" tab: a split view whose sidebar (260 to 340
// pixels) holds the recorder (optional title, system-audio choice,
// start/stop, live status) and the saved-meetings list, and whose right side
// is the selected meeting (MeetingDetailPane).
//
// The list is a list view: a click or Up/Down sets the view model's
// selectedMeetingID; the live meeting's row comes first. Values are pushed
// into the controls with their signals blocked, so a redraw never writes
// settings.json; the title field is the tab's form state and dies with it.
// GUI thread only; the view model must outlive the tab.
class MeetingStudioTabView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarMinimumWidth = 260;
    static constexpr int sidebarIdealWidth = 290;
    static constexpr int sidebarMaximumWidth = 340;

    explicit MeetingStudioTabView(VoiceStudioViewModel &viewModel,
                                  ZidiProductPalette palette = ZidiProductPalette::deepCoral, QWidget *parent = nullptr);

    MeetingDetailPane *detailPane() const { return m_detail; }

private:
    QWidget *buildSidebar();
    void retranslate();
    void refreshRecorder();
    void refreshList();
    void refreshLiveRow();
    void refreshEndNotice();
    void refreshSelection();
    void startOrStop();

    VoiceStudioViewModel &m_viewModel;
    ZidiProductPalette m_palette;

    QSplitter *m_splitter = nullptr;
    SymbolLabel *m_recorderTitle = nullptr;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_systemAudio = nullptr;
    ZidiPrimaryButton *m_startStop = nullptr;
    QWidget *m_liveStatus = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_source = nullptr;
    // While the recording meeting waits for the sound server.
    QLabel *m_waitingForAudio = nullptr;
    // Why the last meeting ended by itself, until dismissed.
    QWidget *m_endNotice = nullptr;
    QLabel *m_endNoticeText = nullptr;
    QToolButton *m_dismissEndNotice = nullptr;
    QLabel *m_listHeader = nullptr;
    QListWidget *m_list = nullptr;
    MeetingDetailPane *m_detail = nullptr;
};
