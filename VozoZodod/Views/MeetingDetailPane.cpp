/*
 * The constructor builds every widget once; after that the code only changes texts, visibility and
 * rows as the view model signals. refresh() is the centre: it copies the selected meeting into
 * m_meeting, decides m_isLive, and picks the empty page or the meeting page. The partial refreshes
 * and the button handlers then work from those two members, so they act on what is drawn and not
 * on a selection that has just moved. retranslate() sets the texts that depend on the language
 * alone and leaves the rest to the refreshes.
 */
#include "VozoZodod/Views/MeetingDetailPane.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/LazyRowColumn.h"
#include "VozoZodod/Views/MeetingWaveformBars.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZodod/Views/SurfacePanel.h"
#include "VozoZodod/Views/SymbolLabel.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

using Style = ZidiFont::TextStyle;

// Live partial text can grow without bound; its newest words are what matter.
constexpr qsizetype s_shownDraftCharacters = 2000;
// A title quoted in the delete question.
constexpr qsizetype s_quotedTitleCharacters = 80;

// Mixed speech leaves the switch and gets the warning colour, as would a value outside the
// enumeration. With no default case, a compiler that checks switches can point here when a speaker
// is added.
QColor speakerColor(MeetingSpeaker speaker, ZidiProductPalette palette)
{
    switch (speaker) {
    case MeetingSpeaker::me: return zidiQColor(palette.accentColor());
    case MeetingSpeaker::remote: return QColor(92, 196, 255);
    case MeetingSpeaker::mixed: break;
    }
    return zidiQColor(ZidiGlassTokens::warning);
}

// The glass button of a destructive action: its symbol in the danger colour.
class DangerGlassButton final : public ZidiGlassButton
{
public:
    using ZidiGlassButton::ZidiGlassButton;

protected:
    QColor foreground() const override { return zidiQColor(ZidiGlassTokens::danger); }
};

// The label starts empty and the caller sets its text. Mouse selection is on so that parts of a
// transcript, draft or summary can be copied by hand.
QLabel *wrappingText(const QFont &font, const ZidiRgba &color, QWidget *parent)
{
    QLabel *label = zidiTextLabel(QString(), font, zidiQColor(color), parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// All builders run before the first connection and the first refresh, because the handlers use the
// widget members without null checks.
MeetingDetailPane::MeetingDetailPane(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_palette(palette)
{
    m_stack = new QStackedLayout(this);
    m_emptyState = buildEmptyState();
    m_stack->addWidget(m_emptyState);

    // Created without a parent, like the cards below: adding a card to the column's layout makes
    // it a child of this widget.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildHeaderCard());
    column->addWidget(buildLiveCard());
    column->addWidget(buildSummaryCard());
    column->addWidget(buildTranscriptCard());
    // Takes the spare height, so a short meeting keeps its cards at the top instead of spreading
    // them out.
    column->addStretch();
    m_scroll = StudioWidgets::transparentScrollArea(content, this);
    m_stack->addWidget(m_scroll);

    // These signals share one member pointer type, which the list needs, and one slot. refresh()
    // reads the whole state anew each time, so it does not matter which of them arrives first when
    // a recording starts or stops.
    for (const auto signal : {&VoiceStudioViewModel::selectedMeetingIDChanged, &VoiceStudioViewModel::meetingsChanged,
                              &VoiceStudioViewModel::activeMeetingChanged,
                              &VoiceStudioViewModel::isMeetingRecordingChanged})
        connect(&m_viewModel, signal, this, &MeetingDetailPane::refresh);
    // A tick of the clock rewrites only the facts line; a full refresh would compare the whole
    // transcript each time. A meeting that is not live shows its stored duration, so the tick
    // means nothing to it.
    connect(&m_viewModel, &VoiceStudioViewModel::meetingElapsedSecondsChanged, this, [this] {
        if (m_isLive)
            refreshFacts();
    });
    connect(&m_viewModel, &VoiceStudioViewModel::isSummarizingMeetingChanged, this,
            &MeetingDetailPane::refreshSummarizing);
    // Bars that arrive while another meeting is shown are dropped here. refresh() reads the
    // current ones when the live card comes back.
    connect(&m_viewModel, &VoiceStudioViewModel::liveWaveformBarsChanged, this, [this] {
        if (m_isLive)
            m_waveform->setValues(m_viewModel.liveWaveformBars());
    });
    // Needs no live check: the label is simply kept up to date while its card is hidden.
    connect(&m_viewModel, &VoiceStudioViewModel::liveMeetingDraftSegmentChanged, this,
            &MeetingDetailPane::refreshLiveDraft);
    connect(&m_viewModel, &VoiceStudioViewModel::languageChanged, this, [this] {
        retranslate();
        // The speaker chips and dates are in the language too.
        m_meeting.reset();
        // With m_meeting empty, refresh() cannot take the transcript for a grown one, so it sets
        // all rows anew instead of keeping those with chips in the old language.
        refresh();
    });
    retranslate();
    refresh();
}

// ---- Building ---------------------------------------------------------------

QWidget *MeetingDetailPane::buildEmptyState()
{
    // The stretches above and below the texts keep them in the vertical middle of a card that
    // fills the page.
    auto *card = new ZidiGlassCard(28, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(10);
    column->addStretch();
    auto *icon = new QLabel(card);
    QColor iconColor = zidiQColor(m_palette.accentColor());
    iconColor.setAlphaF(0.8f);
    icon->setPixmap(ZidiSymbolIcon::pixmap(u"person.2.wave.2", 36, iconColor, devicePixelRatioF())); // symbol
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyTitle = zidiTextLabel(QString(), ZidiFont::style(Style::headline),
                                 zidiQColor(ZidiGlassTokens::textPrimary), card);
    column->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyExplanation = zidiTextLabel(QString(), ZidiFont::style(Style::callout),
                                       zidiQColor(ZidiGlassTokens::textSecondary), card);
    m_emptyExplanation->setObjectName(QStringLiteral("emptyExplanation"));
    m_emptyExplanation->setWordWrap(true);
    m_emptyExplanation->setAlignment(Qt::AlignHCenter);
    m_emptyExplanation->setMaximumWidth(420);
    // Not added with an alignment: an aligned item gets its one-line size
    // hint and cuts the sentence. The stretches centre it; its large factor
    // gives it the row's width up to 420 px, and its height follows the lines.
    auto *explanationRow = new QHBoxLayout;
    explanationRow->addStretch(1);
    // In a row 600 px wide the factors would give the label nearly everything, but its maximum
    // stops it at 420, and the two stretches share the remaining 180, 90 on each side.
    explanationRow->addWidget(m_emptyExplanation, 1000);
    explanationRow->addStretch(1);
    column->addLayout(explanationRow);
    column->addStretch();

    auto *host = new QWidget;
    auto *margins = new QVBoxLayout(host);
    // The same left margin as the meeting page's column.
    margins->setContentsMargins(8, 0, 0, 0);
    margins->addWidget(card);
    return host;
}

QWidget *MeetingDetailPane::buildHeaderCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    card->contentLayout()->addLayout(row);

    auto *facts = new QVBoxLayout;
    facts->setSpacing(3);
    m_title = new ElidedLabel(Qt::ElideRight, card);
    m_title->setObjectName(QStringLiteral("meetingTitle"));
    m_title->setFont(ZidiFont::system(15, QFont::Bold));
    zidiSetTextColor(m_title, zidiQColor(ZidiGlassTokens::textPrimary));
    facts->addWidget(m_title);
    m_facts = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                            zidiQColor(ZidiGlassTokens::textSecondary), card);
    m_facts->setObjectName(QStringLiteral("meetingFacts"));
    facts->addWidget(m_facts);
    // The factor gives the facts all the spare width; the buttons stay at their own size and a
    // long title is cut with an ellipsis.
    row->addLayout(facts, 1);

    // One container for the four buttons, so refresh() hides them all with a single call while the
    // meeting is live.
    m_actions = new QWidget(card);
    auto *buttons = new QHBoxLayout(m_actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_summarize = new ZidiGlassButton(QString(), m_actions);
    m_summarize->setObjectName(QStringLiteral("summarize"));
    m_summarize->setSymbol(QStringLiteral("sparkles")); // symbol
    // A child of the button but in no layout: refreshSummarizing() places it by hand each time it
    // is shown.
    m_summarizeSpinner = new ZidiBusySpinner(14, zidiQColor(ZidiGlassTokens::textPrimary), m_summarize);
    m_summarizeSpinner->setObjectName(QStringLiteral("summarizeSpinner"));
    m_summarizeSpinner->hide();
    // The handlers read m_meeting at the click, not at connection time, so one connection serves
    // every meeting shown later. The check matters because dereferencing an empty optional is
    // undefined.
    connect(m_summarize, &ZidiGlassButton::clicked, this, [this] {
        if (m_meeting)
            m_viewModel.summarizeMeeting(m_meeting->id);
    });
    buttons->addWidget(m_summarize);
    // Format names are the same in both languages, so this label and the SRT one are set here and
    // retranslate() leaves them alone.
    m_exportMarkdown = new ZidiGlassButton(QStringLiteral("Markdown"), m_actions);
    m_exportMarkdown->setObjectName(QStringLiteral("exportMarkdown"));
    m_exportMarkdown->setSymbol(QStringLiteral("doc.richtext")); // symbol
    connect(m_exportMarkdown, &ZidiGlassButton::clicked, this, [this] {
        if (m_meeting)
            m_viewModel.exportMeetingMarkdown(*m_meeting);
    });
    buttons->addWidget(m_exportMarkdown);
    m_exportSRT = new ZidiGlassButton(QStringLiteral("SRT"), m_actions);
    m_exportSRT->setObjectName(QStringLiteral("exportSRT"));
    m_exportSRT->setSymbol(QStringLiteral("captions.bubble")); // symbol
    connect(m_exportSRT, &ZidiGlassButton::clicked, this, [this] {
        if (m_meeting)
            m_viewModel.exportMeetingSRT(*m_meeting);
    });
    buttons->addWidget(m_exportSRT);
    // This button shows only a symbol; retranslate() gives it a tooltip and an accessible name in
    // place of a label.
    m_delete = new DangerGlassButton(QString(), m_actions);
    m_delete->setObjectName(QStringLiteral("deleteMeeting"));
    m_delete->setSymbol(QStringLiteral("trash")); // symbol
    connect(m_delete, &ZidiGlassButton::clicked, this, &MeetingDetailPane::confirmDelete);
    buttons->addWidget(m_delete);
    row->addWidget(m_actions);
    return card;
}

QWidget *MeetingDetailPane::buildLiveCard()
{
    const QColor accent = zidiQColor(m_palette.accentColor());
    m_liveCard = new ZidiGlassCard(14, 14);
    m_liveCard->setObjectName(QStringLiteral("liveCard"));
    QVBoxLayout *column = m_liveCard->contentLayout();
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_liveTitle = new SymbolLabel(QStringLiteral("waveform"), ZidiFont::style(Style::caption, QFont::DemiBold), accent, // symbol
                                  m_liveCard);
    header->addWidget(m_liveTitle);
    header->addStretch();
    m_waveform = new MeetingWaveformBars(accent, m_liveCard);
    m_waveform->setObjectName(QStringLiteral("liveWaveform"));
    header->addWidget(m_waveform);
    column->addLayout(header);
    m_liveDraft = wrappingText(ZidiFont::style(Style::callout), ZidiGlassTokens::textPrimary, m_liveCard);
    m_liveDraft->setObjectName(QStringLiteral("liveDraft"));
    column->addWidget(m_liveDraft);

    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(8);
    // No refresh writes to this field, so a half-typed note survives new segments and clock ticks.
    m_note = new QLineEdit(m_liveCard);
    m_note->setObjectName(QStringLiteral("noteField"));
    zidiGlassInputField(m_note, 7, 9, 5);
    // Return and the Add Note button lead to the same slot, so both send and clear the field
    // alike.
    connect(m_note, &QLineEdit::returnPressed, this, &MeetingDetailPane::commitNote);
    noteRow->addWidget(m_note, 1);
    m_addNote = new ZidiGlassButton(QString(), m_liveCard);
    m_addNote->setObjectName(QStringLiteral("addNote"));
    connect(m_addNote, &ZidiGlassButton::clicked, this, &MeetingDetailPane::commitNote);
    noteRow->addWidget(m_addNote);
    column->addLayout(noteRow);
    return m_liveCard;
}

QWidget *MeetingDetailPane::buildSummaryCard()
{
    m_summaryCard = new ZidiGlassCard(16, 14);
    m_summaryCard->setObjectName(QStringLiteral("summaryCard"));
    QVBoxLayout *column = m_summaryCard->contentLayout();
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_summaryTitle = new SymbolLabel(QStringLiteral("sparkles"), ZidiFont::style(Style::headline), // symbol
                                     zidiQColor(m_palette.accentColor()), m_summaryCard);
    header->addWidget(m_summaryTitle);
    header->addStretch();
    m_copySummary = new ZidiGlassButton(QString(), m_summaryCard);
    m_copySummary->setObjectName(QStringLiteral("copySummary"));
    m_copySummary->setSymbol(QStringLiteral("doc.on.doc")); // symbol
    connect(m_copySummary, &ZidiGlassButton::clicked, this, &MeetingDetailPane::copySummary);
    header->addWidget(m_copySummary);
    column->addLayout(header);

    // The summary box and the action items are separate containers because a meeting may have one
    // without the other; refreshSummary() shows each on its own.
    m_summaryBox = new SurfacePanel(m_summaryCard);
    auto *boxLayout = new QVBoxLayout(m_summaryBox);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    m_summaryText = wrappingText(ZidiFont::system(12.5), ZidiGlassTokens::textPrimary, m_summaryBox);
    m_summaryText->setObjectName(QStringLiteral("summaryText"));
    boxLayout->addWidget(m_summaryText);
    column->addWidget(m_summaryBox);

    m_actionItems = new QWidget(m_summaryCard);
    auto *items = new QVBoxLayout(m_actionItems);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    m_actionItemsTitle = zidiTextLabel(QString(), ZidiFont::style(Style::caption, QFont::DemiBold),
                                       zidiQColor(ZidiGlassTokens::textSecondary), m_actionItems);
    items->addWidget(m_actionItemsTitle);
    // The rows have a layout of their own, so refreshSummary() can empty it without touching the
    // title above.
    m_actionItemRows = new QVBoxLayout;
    m_actionItemRows->setSpacing(6);
    items->addLayout(m_actionItemRows);
    column->addWidget(m_actionItems);
    return m_summaryCard;
}

QWidget *MeetingDetailPane::buildTranscriptCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(10);
    m_transcriptTitle = new SymbolLabel(QStringLiteral("text.quote"), ZidiFont::style(Style::headline), // symbol
                                        zidiQColor(ZidiGlassTokens::textPrimary), card);
    column->addWidget(m_transcriptTitle);
    m_noSegments = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                 zidiQColor(ZidiGlassTokens::textSecondary), card);
    column->addWidget(m_noSegments);
    // Its rows come from buildTranscriptRow() through the factory that refresh() hands over. With
    // no segments the label above stands in for them.
    m_segments = new LazyRowColumn(8, card);
    m_segments->setObjectName(QStringLiteral("segments"));
    column->addWidget(m_segments);
    return card;
}

// Runs when m_segments asks the factory for a row, which may be long after refresh() returned. It
// therefore takes all meeting data from its argument and only language and palette from the pane.
QWidget *MeetingDetailPane::buildTranscriptRow(const MeetingTranscriptSegment &segment)
{
    auto *row = new SurfacePanel(m_segments);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    QLabel *time = zidiTextLabel(QString(), ZidiFont::monospacedStyle(Style::caption2, QFont::Normal),
                                 zidiQColor(ZidiGlassTokens::textMuted), row);
    time->setText(VoiceTextProcessor::formatClockTimestamp(segment.startSeconds));
    // A fixed width makes the speaker chips of all rows start at the same x, however long the
    // timestamp is.
    time->setFixedWidth(48);
    layout->addWidget(time, 0, Qt::AlignTop);
    ZidiTintedChip::Style chipStyle;
    chipStyle.font = ZidiFont::style(Style::caption2, QFont::Bold);
    chipStyle.padding = QMargins(6, 2, 6, 2);
    chipStyle.backgroundOpacity = 0.16;
    auto *speaker = new ZidiTintedChip(chipStyle, row);
    // The chip's text is fixed when the row is made, so a change of language has to replace the
    // rows.
    speaker->setText(label(segment.speaker, m_viewModel.language()));
    speaker->setColor(speakerColor(segment.speaker, m_palette));
    layout->addWidget(speaker, 0, Qt::AlignTop);
    QLabel *text = wrappingText(ZidiFont::system(12.5), ZidiGlassTokens::textPrimary, row);
    text->setText(segment.text);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

// ---- Refreshes --------------------------------------------------------------

void MeetingDetailPane::retranslate()
{
    // Only texts that do not depend on the meeting are set here. The facts line and the transcript
    // chips follow in the refresh() that the constructor and the language handler call next.
    const ZidiLanguage language = m_viewModel.language();
    m_emptyTitle->setText(StudioWidgets::text("No Meeting Selected", "Seçili Toplantı Yok", language));
    m_emptyExplanation->setText(StudioWidgets::text(
        "Record Zoom, Meet, or Teams locally with zero bots joining your call. Exports Markdown & SRT subtitles.",
        "Zoom, Meet veya Teams görüşmelerini aramaya bot katılmadan yerel olarak kaydedin. Markdown ve SRT dışa aktarın.",
        language));
    const QString deleteText = StudioWidgets::text("Delete", "Sil", language);
    m_delete->setAccessibleName(deleteText);
    m_delete->setToolTip(deleteText);
    m_liveTitle->setText(StudioWidgets::text("Live Capture Stream", "Canlı Yakalama Akışı", language));
    m_note->setPlaceholderText(StudioWidgets::text("Add timestamped note…", "Zaman damgalı not ekle…", language));
    m_addNote->setText(StudioWidgets::text("Add Note", "Not Ekle", language));
    m_summaryTitle->setText(StudioWidgets::text("Summary & Action Items", "Özet & Aksiyon Maddeleri", language));
    m_copySummary->setText(StudioWidgets::text("Copy", "Kopyala", language));
    m_actionItemsTitle->setText(StudioWidgets::text("Extracted Action Items", "Çıkarılan Aksiyonlar", language));
    m_transcriptTitle->setText(StudioWidgets::text("Timestamped Transcript", "Zaman Damgalı Transkript", language));
    m_noSegments->setText(
        StudioWidgets::text("No transcript segments recorded yet.", "Henüz transkript segmenti kaydedilmedi.", language));
    // These two texts depend on state as well as language: the button is blank while a summary
    // runs, and the draft label holds either speech or a prompt. Their own refreshes choose.
    refreshSummarizing();
    refreshLiveDraft();
}

void MeetingDetailPane::refresh()
{
    // Held by value, so the comparisons below and m_meeting do not depend on the view model's list
    // staying as it is.
    const std::optional<MeetingSession> meeting = m_viewModel.selectedMeeting();
    if (!meeting) {
        // Clears the meeting as well as the page, so the button handlers do nothing and the next
        // selection, even of the same meeting, starts with a fresh set of rows.
        m_meeting.reset();
        m_isLive = false;
        m_segments->setRows(0, {});
        m_stack->setCurrentWidget(m_emptyState);
        return;
    }
    const std::optional<MeetingSession> &active = m_viewModel.activeMeeting();
    // All three conditions are needed: a meeting is active, it is the selected one, and recording
    // is on. An old meeting opened during a recording is not live, nor is the active one once
    // recording has stopped.
    m_isLive = active && active->id == meeting->id && m_viewModel.isMeetingRecording();

    // The same meeting with segments added at the end (a live transcript):
    // the rows made so far stay.
    const QList<MeetingTranscriptSegment> &segments = meeting->segments;
    // With A, B shown, a new list A, B, C counts as grown and goes to extendRows(3); A, X differs
    // at the second segment and goes to setRows(2). An unchanged list also counts as grown. The
    // size test must come first, because this form of std::equal reads as many new segments as
    // there were old ones and would run past a shorter list. With nothing shown before, the result
    // is false.
    const bool grew = m_meeting && m_meeting->id == meeting->id && segments.size() >= m_meeting->segments.size()
        && std::equal(m_meeting->segments.cbegin(), m_meeting->segments.cend(), segments.cbegin());
    // The list is captured by value although `segments` is a reference: rows are made later, as
    // they scroll into view, when the local meeting is gone. QList shares its data, so the copy is
    // cheap.
    const auto factory = [this, segments](int index) { return buildTranscriptRow(segments.at(index)); };
    if (grew)
        m_segments->extendRows(static_cast<int>(segments.size()), factory);
    else
        m_segments->setRows(static_cast<int>(segments.size()), factory);
    // Assigned only after the comparison above, which needs the old segments, and before the
    // refreshes below, which read the new meeting from this member.
    m_meeting = meeting;

    m_stack->setCurrentWidget(m_scroll);
    m_title->setText(meeting->title);
    // While recording, the meeting cannot be summarized, exported or deleted from this card.
    m_actions->setVisible(!m_isLive);
    refreshFacts();
    m_liveCard->setVisible(m_isLive);
    // Fills in the bars that the signal handler skipped while the meeting was not live.
    if (m_isLive)
        m_waveform->setValues(m_viewModel.liveWaveformBars());
    refreshLiveDraft();
    refreshSummary();
    m_noSegments->setVisible(segments.isEmpty());
}

void MeetingDetailPane::refreshFacts()
{
    // The clock handler can also lead here, so the function checks for a meeting itself.
    if (!m_meeting)
        return;
    const ZidiLanguage language = m_viewModel.language();
    const QLocale locale = StudioWidgets::locale(language);
    const QDateTime started = m_meeting->startedAt.toLocalTime();
    // The date has a fixed order with the month name in the chosen language, while the time
    // follows the locale's short format.
    const QString date = locale.toString(started.date(), QStringLiteral("d MMMM yyyy")) + QLatin1Char(' ')
        + locale.toString(started.time(), QLocale::ShortFormat);
    // A live meeting takes its length from the view model's running counter; any other takes it
    // from the stored session.
    const double seconds = m_isLive ? m_viewModel.meetingElapsedSeconds() : m_meeting->durationSeconds();
    const QString separator = QStringLiteral(" · ");
    QString facts = date + separator + VoiceTextProcessor::formatClockTimestamp(seconds) + separator
        + QString::number(m_meeting->segments.size()) + QLatin1Char(' ')
        + StudioWidgets::text("segments", "segment", language);
    // Its recording is still being heard after the stop: more may come.
    if (m_meeting->isTranscribing())
        facts += separator + StudioWidgets::text("Transcribing…", "Yazıya dökülüyor…", language);
    m_facts->setText(facts);
}

void MeetingDetailPane::refreshSummarizing()
{
    const bool busy = m_viewModel.isSummarizingMeeting();
    // Disabled while a summary runs, so this button cannot ask for a second one in the meantime.
    m_summarize->setEnabled(!busy);
    if (busy) {
        // The spinner takes the label's place; the button keeps its size.
        m_summarize->setMinimumSize(m_summarize->sizeHint());
        // Text and symbol go only after the size has been taken from the hint, which depends on
        // them.
        m_summarize->setText(QString());
        m_summarize->setSymbol(QString());
        // Centred in the minimum size set above, since the layout may not have resized the button
        // yet. A spinner 14 px wide in a button 110 px wide lands at x = 48.
        m_summarizeSpinner->move((m_summarize->minimumWidth() - m_summarizeSpinner->width()) / 2,
                                 (m_summarize->minimumHeight() - m_summarizeSpinner->height()) / 2);
        m_summarizeSpinner->show();
    } else {
        m_summarizeSpinner->hide();
        // Lifts the fixed minimum, so the button can shrink again if the label in the current
        // language is narrower.
        m_summarize->setMinimumSize(0, 0);
        m_summarize->setText(StudioWidgets::text("Summarize", "Özetle", m_viewModel.language()));
        m_summarize->setSymbol(QStringLiteral("sparkles")); // symbol
    }
    // Set in both states: while the visible label is blank, a screen reader still has a name for
    // the button.
    m_summarize->setAccessibleName(StudioWidgets::text("Summarize", "Özetle", m_viewModel.language()));
}

void MeetingDetailPane::refreshLiveDraft()
{
    const QString &draft = m_viewModel.liveMeetingDraftSegment();
    // An empty draft shows a prompt, so the card does not look dead between two stretches of
    // speech.
    if (draft.isEmpty()) {
        m_liveDraft->setText(
            StudioWidgets::text("Listening for speech segments…", "Konuşma segmentleri dinleniyor…", m_viewModel.language()));
        return;
    }
    // A draft of 2,500 characters shows an ellipsis and its last 2,000; one of exactly 2,000 is
    // shown whole.
    m_liveDraft->setText(draft.size() > s_shownDraftCharacters
                             ? QChar(0x2026) + draft.right(s_shownDraftCharacters)
                             : draft);
}

void MeetingDetailPane::refreshSummary()
{
    // Dereferences m_meeting without a check, so this may run only once a meeting is set;
    // refresh() calls it after the assignment.
    const bool hasSummary = !m_meeting->summaryMarkdown.isEmpty();
    const bool hasItems = !m_meeting->actionItems.isEmpty();
    m_summaryCard->setVisible(hasSummary || hasItems);
    // Copying an empty summary would only empty the clipboard.
    m_copySummary->setEnabled(hasSummary);
    m_summaryBox->setVisible(hasSummary);
    const QString &summary = m_meeting->summaryMarkdown;
    // A summary of 25,000 characters shows its first 20,000 and an ellipsis. Only the label is
    // shortened; m_meeting keeps the full text, which copySummary() reads.
    m_summaryText->setText(summary.size() > maximumShownSummary ? summary.left(maximumShownSummary) + QChar(0x2026)
                                                                 : summary);
    m_actionItems->setVisible(hasItems);
    // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
    // both are deleted. The widget goes first because it is reached through the item.
    while (QLayoutItem *item = m_actionItemRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &itemText : m_meeting->actionItems) {
        auto *itemRow = new QWidget(m_actionItems);
        auto *layout = new QHBoxLayout(itemRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto *check = new QLabel(itemRow);
        // The check mark is as tall as one line of the caption font, so it sits level with the
        // first line of an item that wraps.
        const int side = QFontMetrics(ZidiFont::style(Style::caption)).height();
        check->setPixmap(ZidiSymbolIcon::pixmap(u"checkmark.square", side, zidiQColor(ZidiGlassTokens::success), // symbol
                                                devicePixelRatioF()));
        layout->addWidget(check, 0, Qt::AlignTop);
        QLabel *text = wrappingText(ZidiFont::style(Style::caption), ZidiGlassTokens::textPrimary, itemRow);
        text->setText(itemText);
        layout->addWidget(text, 1);
        m_actionItemRows->addWidget(itemRow);
    }
}

// ---- Actions ----------------------------------------------------------------

void MeetingDetailPane::commitNote()
{
    // As typed: the view model ignores a blank note.
    m_viewModel.commitManualMeetingNote(m_note->text());
    // Cleared whatever the view model did with the text, so a blank entry disappears as well.
    m_note->clear();
}

void MeetingDetailPane::confirmDelete()
{
    if (!m_meeting)
        return;
    // The meeting drawn at the click, by id: a recording that stops while the
    // question is open moves the selection, never the target.
    const QUuid id = m_meeting->id;
    const ZidiLanguage language = m_viewModel.language();
    // Takes one character more than the limit, so a longer title can be told from one that just
    // fits: 80 characters stay whole, while 81 without surplus spaces become 80 and an ellipsis.
    // Cutting first also spares simplified() a huge title. It turns line breaks into spaces, which
    // keeps the question in one piece.
    QString title = m_meeting->title.left(s_quotedTitleCharacters + 1).simplified();
    if (title.size() > s_quotedTitleCharacters)
        title = title.left(s_quotedTitleCharacters) + QChar(0x2026);
    // The title goes in with a single arg() call, so a "%1" inside it stays as written.
    const QString question = StudioWidgets::text("Delete the meeting “%1” and its recording?",
                                 "“%1” toplantısı ve kaydı silinsin mi?", language)
                                 .arg(title);
    // The id is captured by value because the answer may come after this function has returned.
    StudioWidgets::confirm(this, question, StudioWidgets::text("Delete", "Sil", language), language, [this, id] {
        // Looked up again at the answer: the stored session may have changed since the click, and
        // if it is gone, nothing is deleted.
        const QList<MeetingSession> &stored = m_viewModel.meetings();
        const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                        [&](const MeetingSession &meeting) { return meeting.id == id; });
        // Passes a copy, so the argument does not refer into the very list the deletion is about.
        if (found != stored.cend())
            m_viewModel.deleteMeeting(MeetingSession(*found));
    });
}

void MeetingDetailPane::copySummary()
{
    // Checked here as well as through the button's enabled state, so the slot never replaces the
    // clipboard with nothing.
    if (!m_meeting || m_meeting->summaryMarkdown.isEmpty())
        return;
    m_viewModel.injector().copyPlainText(m_meeting->summaryMarkdown);
    m_viewModel.showToast(StudioWidgets::text("Summary copied.", "Özet kopyalandı.", m_viewModel.language()), false);
}
