/*
 * Builds a two-pane tab, with a recorder card and a meeting list on the left and a detail pane on
 * the right, and keeps it in step with the view model. Clicks and edits call the view model; its
 * change signals then lead to the refresh methods, which read the present state afresh instead of
 * taking it from the signal. The constructor creates the widgets, then connects the signals, then
 * fills everything once, and that order matters because the refresh methods use the widget
 * pointers without a null check. A list refresh rebuilds the rows and ends by restoring the
 * selection from the view model's ID.
 */
#include "VozoZodod/Views/MeetingStudioTabView.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/MeetingDetailPane.h"
#include "VozoZodod/Views/MeetingListDelegate.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZodod/Views/SymbolLabel.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiStatusDot.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Style = ZidiFont::TextStyle;

// Turns the start into the user's local time first, so the day shown can differ from the stored
// one near midnight. The date's order is fixed while the month name follows the language: 5 March
// 2024, 14:07 gives "5 Mar 2024 14:07" in an English locale with a 24-hour short time.
QString abbreviatedStart(const QDateTime &startedAt, ZidiLanguage language)
{
    const QLocale locale = StudioWidgets::locale(language);
    const QDateTime local = startedAt.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

// Keeps a reference to the view model, not a copy. The widgets made here belong to Qt parents, so
// the pointer members are never deleted by hand.
MeetingStudioTabView::MeetingStudioTabView(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_palette(palette)
{
    StudioWidgets::applyControlColors(this, zidiQColor(m_palette.accentColor()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // By default a splitter lets the user drag a pane down to nothing even when it has a minimum
    // width; this turns that off.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(6);
    QWidget *sidebar = buildSidebar();
    // The splitter honours these limits, so the handle stops at them while it is dragged.
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_splitter->addWidget(sidebar);
    m_detail = new MeetingDetailPane(m_viewModel, m_palette, m_splitter);
    m_splitter->addWidget(m_detail);
    // With stretch 0 against 1, the width gained when the window grows goes to the detail pane and
    // the sidebar keeps its own.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // setSizes() does not widen the splitter, it shares out the width there is. The 10000 is
    // therefore no real width, only a number large enough to claim everything beside the sidebar's
    // starting width.
    m_splitter->setSizes({sidebarIdealWidth, 10000});
    outer->addWidget(m_splitter);

    // Both calls are needed: retranslate() leaves out the list header and the rows, whose dates
    // are text already formatted in the old language.
    connect(&m_viewModel, &VoiceStudioViewModel::languageChanged, this, [this] {
        retranslate();
        refreshList();
    });
    // These signals share one slot because the button, the checkbox and the status lines each
    // depend on a mix of these states. The braced list compiles only while its signals have the
    // same pointer type; one with other parameters needs its own connect().
    for (const auto signal : {&VoiceStudioViewModel::isMeetingRecordingChanged, &VoiceStudioViewModel::settingsChanged,
                              &VoiceStudioViewModel::permissionsChanged,
                              &VoiceStudioViewModel::isSystemAudioTapActiveChanged,
                              &VoiceStudioViewModel::isMeetingWaitingForAudioChanged,
                              &VoiceStudioViewModel::isFinishingMeetingRecordingChanged})
        connect(&m_viewModel, signal, this, &MeetingStudioTabView::refreshRecorder);
    connect(&m_viewModel, &VoiceStudioViewModel::meetingEndNoticeChanged, this, &MeetingStudioTabView::refreshEndNotice);
    for (const auto signal : {&VoiceStudioViewModel::meetingsChanged, &VoiceStudioViewModel::activeMeetingChanged})
        connect(&m_viewModel, signal, this, &MeetingStudioTabView::refreshList);
    // A tick of the clock touches only the texts that show the time. Going through refreshList()
    // would clear and rebuild every row each time.
    connect(&m_viewModel, &VoiceStudioViewModel::meetingElapsedSecondsChanged, this,
            &MeetingStudioTabView::refreshLiveRow);
    connect(&m_viewModel, &VoiceStudioViewModel::selectedMeetingIDChanged, this,
            &MeetingStudioTabView::refreshSelection);
    retranslate();
    refreshRecorder();
    refreshEndNotice();
    refreshList();
}

// Returns a widget without a parent; the constructor hands it to the splitter, which takes
// ownership. Labels and buttons stay blank here, because retranslate() and the refresh methods
// supply their texts once the constructor has finished building.
QWidget *MeetingStudioTabView::buildSidebar()
{
    const QColor accent = zidiQColor(m_palette.accentColor());
    auto *sidebar = new QWidget;
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    auto *recorder = new ZidiGlassCard(14, 14, sidebar);
    QVBoxLayout *rows = recorder->contentLayout();
    rows->setSpacing(10);
    m_recorderTitle = new SymbolLabel(QStringLiteral("person.2.wave.2.fill"), // symbol
                                      ZidiFont::style(Style::subheadline, QFont::Bold), accent, recorder);
    rows->addWidget(m_recorderTitle);
    m_title = new QLineEdit(recorder);
    m_title->setObjectName(QStringLiteral("meetingTitleField"));
    zidiGlassInputField(m_title, 7, 9, 5);
    rows->addWidget(m_title);
    m_systemAudio = new QCheckBox(recorder);
    m_systemAudio->setObjectName(QStringLiteral("captureSystemAudio"));
    m_systemAudio->setFont(ZidiFont::style(Style::caption));
    // toggled fires for a click and for setChecked() alike, which is why refreshRecorder() blocks
    // it. The handler copies the whole settings value, changes one field and hands it back, so the
    // other settings keep their values; persisting is a separate call that must follow.
    connect(m_systemAudio, &QCheckBox::toggled, this, [this](bool on) {
        VoiceSettings settings = m_viewModel.settings();
        settings.captureSystemAudioInMeetings = on;
        m_viewModel.setSettings(settings);
        m_viewModel.persistSettings();
    });
    rows->addWidget(m_systemAudio);
    m_startStop = new ZidiPrimaryButton(QString(), recorder);
    m_startStop->setObjectName(QStringLiteral("startStopMeeting"));
    m_startStop->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_startStop, &ZidiPrimaryButton::clicked, this, &MeetingStudioTabView::startOrStop);
    rows->addWidget(m_startStop);

    // The dot, the clock and the source label share this container, so refreshRecorder() shows or
    // hides them with one call.
    m_liveStatus = new QWidget(recorder);
    m_liveStatus->setObjectName(QStringLiteral("liveStatus"));
    auto *status = new QHBoxLayout(m_liveStatus);
    status->setContentsMargins(0, 2, 0, 0);
    status->setSpacing(8);
    status->addWidget(new ZidiStatusDot(8, zidiQColor(ZidiGlassTokens::danger), m_liveStatus));
    m_elapsed = zidiTextLabel(QString(), ZidiFont::monospacedStyle(Style::caption, QFont::Bold),
                              zidiQColor(ZidiGlassTokens::textPrimary), m_liveStatus);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    status->addWidget(m_elapsed);
    status->addStretch();
    m_source = zidiTextLabel(QString(), ZidiFont::monospacedStyle(Style::caption2, QFont::Normal),
                             zidiQColor(ZidiGlassTokens::success), m_liveStatus);
    m_source->setObjectName(QStringLiteral("captureSource"));
    status->addWidget(m_source);
    rows->addWidget(m_liveStatus);
    m_waitingForAudio = zidiTextLabel(QString(), ZidiFont::style(Style::caption, QFont::DemiBold),
                                      zidiQColor(ZidiGlassTokens::warning), recorder);
    m_waitingForAudio->setObjectName(QStringLiteral("waitingForAudio"));
    // An unwrapped label asks for the full length of its sentence as its width, far more than the
    // narrow sidebar can give.
    m_waitingForAudio->setWordWrap(true);
    rows->addWidget(m_waitingForAudio);

    m_endNotice = new QWidget(recorder);
    m_endNotice->setObjectName(QStringLiteral("meetingEndNotice"));
    auto *notice = new QHBoxLayout(m_endNotice);
    notice->setContentsMargins(0, 2, 0, 0);
    notice->setSpacing(6);
    m_endNoticeText = zidiTextLabel(QString(), ZidiFont::style(Style::caption, QFont::DemiBold),
                                    zidiQColor(ZidiGlassTokens::danger), m_endNotice);
    m_endNoticeText->setWordWrap(true);
    notice->addWidget(m_endNoticeText, 1);
    m_dismissEndNotice = StudioWidgets::symbolButton(QStringLiteral("xmark"), // symbol
                                                     zidiQColor(ZidiGlassTokens::textSecondary), 12, m_endNotice);
    m_dismissEndNotice->setObjectName(QStringLiteral("dismissMeetingEndNotice"));
    // The click hides nothing by itself. The row goes away when the view model reports the change
    // and refreshEndNotice() finds no notice left.
    connect(m_dismissEndNotice, &QToolButton::clicked, this, [this] { m_viewModel.dismissMeetingEndNotice(); });
    // Top alignment keeps the button beside the first line when the notice wraps to several.
    notice->addWidget(m_dismissEndNotice, 0, Qt::AlignTop);
    rows->addWidget(m_endNotice);
    column->addWidget(recorder);

    auto *saved = new ZidiGlassCard(12, 14, sidebar);
    QVBoxLayout *savedRows = saved->contentLayout();
    savedRows->setSpacing(8);
    m_listHeader = zidiTextLabel(QString(), ZidiFont::style(Style::caption, QFont::DemiBold),
                                 zidiQColor(ZidiGlassTokens::textSecondary), saved);
    m_listHeader->setObjectName(QStringLiteral("savedMeetingsHeader"));
    savedRows->addWidget(m_listHeader);
    m_list = new QListWidget(saved);
    m_list->setObjectName(QStringLiteral("meetingList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegate, so the list is also passed as its parent to
    // have it deleted along with the list.
    m_list->setItemDelegate(new MeetingListDelegate(m_palette, m_list));
    // Lets the view measure one row and use that size for the others. It holds only while the
    // delegate's sizeHint() gives the same height for each row.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The viewport is a widget of its own inside the list, so the fill is turned off on both, and
    // the transparent Base colour covers what the view takes from its palette. Together they let
    // the card behind show through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    QPalette listColors = m_list->palette();
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    // A click and a key press select alike.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        // The current item is null when the list loses it, for example on clearing. That must not
        // be read as a choice, so the view model keeps its selected ID.
        if (current)
            m_viewModel.setSelectedMeetingID(current->data(MeetingListDelegate::meetingIDRole).toUuid());
    });
    savedRows->addWidget(m_list, 1);
    column->addWidget(saved, 1);
    return sidebar;
}

// Sets the texts that depend on the language alone, then calls refreshRecorder() for the button,
// whose wording depends on the recording state too.
void MeetingStudioTabView::retranslate()
{
    const ZidiLanguage language = m_viewModel.language();
    m_recorderTitle->setText(StudioWidgets::text("Bot-Free Meeting Recorder", "Botsuz Toplantı Kaydedici", language));
    m_title->setPlaceholderText(StudioWidgets::text("Meeting title (optional)…", "Toplantı başlığı (opsiyonel)…", language));
    m_systemAudio->setText(
        StudioWidgets::text("Capture System Audio (PulseAudio/PipeWire)", "Sistem Sesini Yakala (PulseAudio/PipeWire)", language));
    m_list->setAccessibleName(StudioWidgets::text("Saved Meetings", "Kayıtlı Toplantılar", language));
    m_waitingForAudio->setText(StudioWidgets::text(
        "Waiting for audio: the sound server is not answering. The meeting goes on and records again once it is back.",
        "Ses bekleniyor: ses sunucusu yanıt vermiyor. Toplantı sürüyor; sunucu dönünce kayıt yeniden başlar.", language));
    m_dismissEndNotice->setToolTip(StudioWidgets::text("Dismiss", "Kapat", language));
    m_dismissEndNotice->setAccessibleName(m_dismissEndNotice->toolTip());
    refreshRecorder();
}

// Derives the recorder card from the view model's flags, and may run any number of times. Example:
// not recording but still finishing gives a disabled button reading "Finishing the recording…"
// with the record symbol, an editable title and no live status; once finishing ends, the same call
// gives an enabled "Start Meeting".
void MeetingStudioTabView::refreshRecorder()
{
    const ZidiLanguage language = m_viewModel.language();
    const bool recording = m_viewModel.isMeetingRecording();
    // The title is read only at the moment of starting, so typing during a recording would not
    // reach that meeting.
    m_title->setEnabled(!recording);
    {
        // The block ends with these braces, so only setChecked() runs silently. Without it a
        // settings change made elsewhere would come back through the toggled handler and be
        // written again.
        const QSignalBlocker blocker(m_systemAudio);
        m_systemAudio->setChecked(m_viewModel.settings().captureSystemAudioInMeetings);
    }
    // Two conditions must hold: no recording is running, and the system supports capturing its
    // audio. The tick itself still shows the stored setting while the box is disabled.
    m_systemAudio->setEnabled(!recording && m_viewModel.permissions().systemAudioSupported);
    // A stopped meeting whose recording still takes what the sound server
    // held: the next one starts once it is stored.
    const bool finishing = m_viewModel.isFinishingMeetingRecording();
    m_startStop->setEnabled(!finishing);
    // Recording is tested first and so wins the wording if both flags are set, while the enabled
    // state above looks at finishing alone.
    m_startStop->setText(recording   ? StudioWidgets::text("Stop & Summarize", "Durdur ve Özetle", language)
                         : finishing ? StudioWidgets::text("Finishing the recording…", "Kayıt tamamlanıyor…", language)
                                     : StudioWidgets::text("Start Meeting", "Toplantıyı Başlat", language));
    m_startStop->setSymbol(recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle")); // symbol
    m_liveStatus->setVisible(recording);
    m_waitingForAudio->setVisible(recording && m_viewModel.isMeetingWaitingForAudio());
    // This reports the tap that is really active, not the checkbox. With the box ticked but no
    // active tap, the label says "Mic Only" in the warning colour.
    const bool withSystem = m_viewModel.isSystemAudioTapActive();
    m_source->setText(withSystem ? QStringLiteral("Mic + System") : QStringLiteral("Mic Only"));
    zidiSetTextColor(m_source, zidiQColor(withSystem ? ZidiGlassTokens::success : ZidiGlassTokens::warning));
    refreshLiveRow();
}

// Whether there is a notice decides the visibility, not its text: an empty string that is present
// still shows the row.
void MeetingStudioTabView::refreshEndNotice()
{
    const std::optional<QString> &notice = m_viewModel.meetingEndNotice();
    m_endNoticeText->setText(notice.value_or(QString()));
    m_endNotice->setVisible(notice.has_value());
}

// Rebuilds every row from the view model. The header counts the stored meetings only, so one live
// meeting and three stored ones give four rows under "(3)".
void MeetingStudioTabView::refreshList()
{
    const ZidiLanguage language = m_viewModel.language();
    const QList<MeetingSession> &meetings = m_viewModel.meetings();
    m_listHeader->setText(StudioWidgets::text("Saved Meetings (", "Kayıtlı Toplantılar (", language) + QString::number(meetings.size())
                          + QLatin1Char(')'));
    // Clearing and refilling can change the current item, which would otherwise be sent to the
    // view model as a user's choice. The block lasts to the end of the method; the blocker inside
    // refreshSelection() puts back the earlier blocked state, so it does not end this one early.
    // The view still repaints, since its internal model is a separate object.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    // Stores what the delegate needs under its roles, already formatted, so painting a row needs
    // no view model. A live meeting takes the running clock, a stored one its own duration.
    const auto add = [&](const MeetingSession &meeting, bool isLive) {
        auto *item = new QListWidgetItem(meeting.title);
        item->setData(MeetingListDelegate::meetingIDRole, meeting.id);
        item->setData(MeetingListDelegate::isLiveRole, isLive);
        item->setData(MeetingListDelegate::dateTextRole, abbreviatedStart(meeting.startedAt, language));
        item->setData(MeetingListDelegate::durationTextRole,
                      VoiceTextProcessor::formatClockTimestamp(isLive ? m_viewModel.meetingElapsedSeconds()
                                                                      : meeting.durationSeconds()));
        m_list->addItem(item);
    };
    // The live meeting has to be added first, because refreshLiveRow() looks for it in row 0 only.
    if (const std::optional<MeetingSession> &active = m_viewModel.activeMeeting())
        add(*active, true);
    for (const MeetingSession &meeting : meetings)
        add(meeting, false);
    // clear() dropped the highlight. It is found again by meeting ID, since row numbers shift when
    // a meeting is added or a live row comes or goes.
    refreshSelection();
}

// Updates the recorder's clock and the live row's duration in place, leaving selection and scroll
// position alone.
void MeetingStudioTabView::refreshLiveRow()
{
    m_elapsed->setText(VoiceTextProcessor::formatClockTimestamp(m_viewModel.meetingElapsedSeconds()));
    // Null while the list is still empty, as on the first call from the constructor. The role
    // check keeps a stored meeting in row 0 from getting the running time when nothing is live.
    QListWidgetItem *first = m_list->item(0);
    if (first && first->data(MeetingListDelegate::isLiveRole).toBool())
        first->setData(MeetingListDelegate::durationTextRole,
                       VoiceTextProcessor::formatClockTimestamp(m_viewModel.meetingElapsedSeconds()));
}

// Makes the list follow the view model's selected ID. The first row with that ID wins, so a live
// row goes before a stored one; with no ID or no match, the highlight is removed.
void MeetingStudioTabView::refreshSelection()
{
    const std::optional<QUuid> selected = m_viewModel.selectedMeetingID();
    const QSignalBlocker blocker(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (selected && item->data(MeetingListDelegate::meetingIDRole).toUuid() == *selected) {
            m_list->setCurrentItem(item);
            return;
        }
    }
    // No row is highlighted while nothing is chosen (the pane still shows
    // the first stored meeting).
    m_list->clearSelection();
    // clearSelection() removes only the highlight and leaves the current item. Were it left, a
    // click on that same row would change nothing, currentItemChanged would stay silent and the
    // meeting could not be chosen.
    m_list->setCurrentItem(nullptr);
}

// Decides from the state at the click, not from the button's text. Stopping leaves the title field
// alone; starting passes its text on, even when empty, and clears the field afterwards so the next
// meeting begins with a blank title.
void MeetingStudioTabView::startOrStop()
{
    if (m_viewModel.isMeetingRecording()) {
        m_viewModel.stopMeeting();
        return;
    }
    m_viewModel.startMeeting(m_title->text());
    m_title->clear();
}
