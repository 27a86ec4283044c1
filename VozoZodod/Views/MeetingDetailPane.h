#pragma once

#include "VozoZododCore/Model/MeetingSession.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QWidget>

#include <optional>

class ZidiBusySpinner;
class ElidedLabel;
class LazyRowColumn;
class MeetingWaveformBars;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class SymbolLabel;
class VoiceStudioViewModel;
class ZidiGlassButton;
class ZidiGlassCard;

// The right column of the Meeting Notes tab: the meeting the view model
// reports as selected, with its facts and actions (summarize, export,
// delete), the live capture card while it records, its summary and action
// items, and the timestamped transcript (rows made as they scroll into
// view; a growing live transcript only adds its new rows). With no meeting,
// an explanation. The note field is the tab's form state and dies with it.
// GUI thread only; the view model must outlive the pane.
class MeetingDetailPane final : public QWidget
{
    Q_OBJECT

public:
    MeetingDetailPane(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent = nullptr);

    // The meeting drawn now, as the last refresh read it.
    const std::optional<MeetingSession> &shownMeeting() const { return m_meeting; }
    bool isShowingLiveMeeting() const { return m_isLive; }

    // Summaries longer than this show their start (Copy takes all of it).
    static constexpr qsizetype maximumShownSummary = 20000;

private:
    QWidget *buildHeaderCard();
    QWidget *buildLiveCard();
    QWidget *buildSummaryCard();
    QWidget *buildTranscriptCard();
    QWidget *buildEmptyState();
    QWidget *buildTranscriptRow(const MeetingTranscriptSegment &segment);

    void retranslate();
    void refresh();
    void refreshFacts();
    void refreshSummarizing();
    void refreshLiveDraft();
    void refreshSummary();

    void commitNote();
    void confirmDelete();
    void copySummary();

    VoiceStudioViewModel &m_viewModel;
    ZidiProductPalette m_palette;
    std::optional<MeetingSession> m_meeting;
    bool m_isLive = false;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyExplanation = nullptr;
    QWidget *m_scroll = nullptr;

    ElidedLabel *m_title = nullptr;
    QLabel *m_facts = nullptr;
    QWidget *m_actions = nullptr;
    ZidiGlassButton *m_summarize = nullptr;
    ZidiBusySpinner *m_summarizeSpinner = nullptr;
    ZidiGlassButton *m_exportMarkdown = nullptr;
    ZidiGlassButton *m_exportSRT = nullptr;
    ZidiGlassButton *m_delete = nullptr;

    ZidiGlassCard *m_liveCard = nullptr;
    SymbolLabel *m_liveTitle = nullptr;
    MeetingWaveformBars *m_waveform = nullptr;
    QLabel *m_liveDraft = nullptr;
    QLineEdit *m_note = nullptr;
    ZidiGlassButton *m_addNote = nullptr;

    ZidiGlassCard *m_summaryCard = nullptr;
    SymbolLabel *m_summaryTitle = nullptr;
    ZidiGlassButton *m_copySummary = nullptr;
    QWidget *m_summaryBox = nullptr;
    QLabel *m_summaryText = nullptr;
    QWidget *m_actionItems = nullptr;
    QLabel *m_actionItemsTitle = nullptr;
    QVBoxLayout *m_actionItemRows = nullptr;

    SymbolLabel *m_transcriptTitle = nullptr;
    QLabel *m_noSegments = nullptr;
    LazyRowColumn *m_segments = nullptr;
};
