/*
 * Builds the dictation tab, three cards in one scroll area, and keeps it in step with the view
 * model. User input goes to the view model; its change signals come back to methods that read the
 * current values and write them into the widgets. refilter() filters the history into UIState and
 * builds a first batch of rows, and buildMoreRowsIfNeeded() adds others as scrolling or a resize
 * calls for them. The cards must exist before the signals are connected, and a row's actions find
 * their entry by id, not by position.
 */
#include "VozoZodod/Views/DictationHistoryTabView.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/Shell/VozoZododHotkeyState.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/DictationHistoryRow.h"
#include "VozoZodod/Views/DictationWaveformView.h"
#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/PermissionChipButton.h"
#include "VozoZodod/Views/StudioElidedText.h"
#include "VozoZodod/Views/StudioViewStyle.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using ZidiFont::TextStyle;

// Rows built before the tab knows its size: about what the window's default
// height shows of the list. The rest is built as the list is scrolled.
constexpr int rowBatch = 6;
// Rows are built this far past the visible bottom, so a small scroll finds
// them ready.
constexpr int rowLookAhead = 160;

// The live row's ground: surface1 in a rounded rectangle of radius 10.
class LiveRowSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZidiGlassShape::fill(painter, QRectF(rect()), 10, zidiQColor(ZidiGlassTokens::surface1));
    }
};

// The icon takes side × side logical pixels and is drawn at the parent's pixel ratio, so `parent`
// must not be null.
QLabel *symbolLabel(const QString &symbol, int side, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(ZidiSymbolIcon::pixmap(symbol, side, color, parent->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}

// The state words of the permission chips.
QString grantedWord(ZidiLanguage language)
{
    return zidiText(QStringLiteral("granted"), QStringLiteral("verildi"), language);
}

QString missingWord(ZidiLanguage language)
{
    return zidiText(QStringLiteral("not granted"), QStringLiteral("verilmedi"), language);
}

bool isBusy(const DictationStatus &status)
{
    return status.isActive();
}

} // namespace

// The tab's form state; never stored, gone with the tab.
struct DictationHistoryTabView::UIState
{
    QString searchQuery;
    // The entry whose raw transcript is open, or none. A single id means that opening one entry
    // closes the one before.
    std::optional<QUuid> showRawDiffID;

    // What the history card shows: the filtered list and the rows built for
    // it so far, by id (a list per id: a damaged file may repeat one).
    QList<DictationHistoryItem> shown;
    QHash<QUuid, QList<DictationHistoryRow *>> rows;
    // The built rows from the top down: ordered[i] shows shown[i], and the list may be shorter
    // than `shown` but not longer. The next row to build is therefore the one for
    // shown[ordered.size()].
    QList<DictationHistoryRow *> ordered;
};

// Builds the cards, connects them and then fills them in. The filling methods touch widgets of all
// three cards, so none may run before the last card is built.
DictationHistoryTabView::DictationHistoryTabView(VoiceStudioViewModel &viewModel, QWidget *parent,
                                                 ZidiProductPalette palette)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_palette(palette)
    , m_accent(zidiQColor(palette.accentColor()))
    , m_ui(std::make_unique<UIState>())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    StudioWidgets::applyControlColors(m_scroll->verticalScrollBar(), m_accent);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildLiveCard());
    column->addWidget(buildPermissionsCard());
    column->addWidget(buildHistoryCard());
    column->addStretch(1);
    m_scroll->setWidget(content);
    // setWidget() makes the content opaque; the window's ground shows through.
    content->setAutoFillBackground(false);

    auto *find = new QShortcut(QKeySequence::Find, this);
    // Find works only while the focus is in this tab or one of its children, so the key stays free
    // for the rest of the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    // The slots take no value from the signals; they ask the view model again. A signal that comes
    // late or twice still shows the present state.
    VoiceStudioViewModel *vm = &m_viewModel;
    connect(vm, &VoiceStudioViewModel::languageChanged, this, &DictationHistoryTabView::retranslate);
    connect(vm, &VoiceStudioViewModel::dictationStatusChanged, this, &DictationHistoryTabView::showStatus);
    connect(vm, &VoiceStudioViewModel::livePartialTranscriptChanged, this, &DictationHistoryTabView::showTranscript);
    connect(vm, &VoiceStudioViewModel::liveWaveformBarsChanged, this,
            [this] { m_waveform->setBars(m_viewModel.liveWaveformBars()); });
    connect(vm, &VoiceStudioViewModel::liveLevelDbChanged, this, &DictationHistoryTabView::showLevel);
    connect(vm, &VoiceStudioViewModel::dictationElapsedSecondsChanged, this, &DictationHistoryTabView::showClock);
    connect(vm, &VoiceStudioViewModel::settingsChanged, this, &DictationHistoryTabView::showSettings);
    connect(vm, &VoiceStudioViewModel::permissionsChanged, this, &DictationHistoryTabView::showPermissions);
    connect(vm, &VoiceStudioViewModel::isAccessibilityBusMissingChanged, this,
            &DictationHistoryTabView::showPermissions);
    connect(vm, &VoiceStudioViewModel::historyChanged, this, &DictationHistoryTabView::refilter);
    connect(&VozoZododHotkeyState::shared(), &VozoZododHotkeyState::availabilityChanged, this,
            &DictationHistoryTabView::updateHistoryHeader);
    // Two ways for more rows to come into reach: valueChanged reports scrolling, rangeChanged a
    // viewport or content of another height, for example in a taller window.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DictationHistoryTabView::buildMoreRowsIfNeeded);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &DictationHistoryTabView::buildMoreRowsIfNeeded);
    m_rowsHost->installEventFilter(this);

    m_waveform->setBars(m_viewModel.liveWaveformBars());
    // retranslate() also shows status, transcript, settings and permissions. The bars, the level
    // and the rows are not part of it, hence the separate calls around it. refilter() comes last
    // and corrects the history count, which retranslate() has written from a still empty list.
    retranslate();
    showLevel();
    refilter();
}

// Defaulted here, where UIState is complete: unique_ptr needs the full type to delete it.
DictationHistoryTabView::~DictationHistoryTabView() = default;

bool DictationHistoryTabView::eventFilter(QObject *watched, QEvent *event)
{
    // The rows' column got its first width, or a new one: the rows' heights
    // are known from here on.
    if (watched == m_rowsHost && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &DictationHistoryTabView::buildMoreRowsIfNeeded);
    // The event is only watched, not consumed, as the column still has to lay itself out from it.
    // The timer above fires after that, back in the event loop.
    return QWidget::eventFilter(watched, event);
}

// Returns a card without a parent; the constructor's layout takes it over. Most captions stay
// empty here and are filled by retranslate().
QWidget *DictationHistoryTabView::buildLiveCard()
{
    auto *card = new ZidiGlassCard(18, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(14);
    const QColor secondary = zidiQColor(ZidiGlassTokens::textSecondary);
    const QColor primary = zidiQColor(ZidiGlassTokens::textPrimary);
    const QColor muted = zidiQColor(ZidiGlassTokens::textMuted);

    // Header row.
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(symbolLabel(QStringLiteral("waveform.and.mic"), 16, m_accent, card)); // symbol
    m_title = zidiTextLabel(QString(), ZidiFont::system(15, QFont::Bold), primary, card);
    titleLine->addWidget(m_title);
    ZidiTintedChip::Style badgeStyle;
    badgeStyle.font = ZidiFont::monospaced(11, QFont::Bold);
    badgeStyle.padding = {10, 2, 10, 2};
    badgeStyle.cornerRadius = 9;
    badgeStyle.backgroundOpacity = 0.18;
    m_hotkeyBadge = new ZidiTintedChip(badgeStyle, card);
    // As tall as the title's line, not taller.
    m_hotkeyBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_hotkeyBadge->setText(VozoZododHotkey::displayName());
    m_hotkeyBadge->setColor(m_accent);
    titleLine->addWidget(m_hotkeyBadge);
    titleLine->addStretch(1);
    titles->addLayout(titleLine);
    m_subtitle = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption), secondary, card);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);

    m_cancel = new ZidiGlassButton(QString(), card);
    m_primary = new ZidiPrimaryButton(QString(), card);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_viewModel.cancelDictation(); });
    // One button serves both ends of a dictation: the call is the same, and showStatus() switches
    // the caption between start and finish.
    connect(m_primary, &QAbstractButton::clicked, this, [this] { m_viewModel.toggleDictation(); });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    header->addLayout(buttons);
    column->addLayout(header);

    // Live row.
    auto *live = new LiveRowSurface(card);
    auto *liveLayout = new QHBoxLayout(live);
    liveLayout->setContentsMargins(12, 12, 12, 12);
    liveLayout->setSpacing(14);
    m_waveform = new DictationWaveformView(live);
    liveLayout->addWidget(m_waveform);
    auto *liveText = new QVBoxLayout;
    liveText->setSpacing(2);
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    m_status = new ElidedLabel(Qt::ElideRight, live);
    m_status->setObjectName(QStringLiteral("dictationStatus"));
    m_status->setFont(ZidiFont::style(TextStyle::caption, QFont::DemiBold));
    zidiSetTextColor(m_status, secondary);
    // A long error message gives way to the level, cut with "…".
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont digits = ZidiFont::style(TextStyle::caption);
    m_clock = zidiTextLabel(QString(), digits, primary, live);
    QFont levelFont = ZidiFont::style(TextStyle::caption2);
    m_level = zidiTextLabel(QString(), levelFont, muted, live);
    statusLine->addWidget(m_status, 1);
    statusLine->addWidget(m_clock);
    statusLine->addStretch();
    statusLine->addWidget(m_level);
    liveText->addLayout(statusLine);
    m_transcript = new StudioElidedText(2, live);
    m_transcript->setFont(ZidiFont::style(TextStyle::callout));
    liveText->addWidget(m_transcript);
    liveLayout->addLayout(liveText, 1);
    column->addWidget(live);

    // Options row.
    auto *options = new QWidget(card);
    auto *flow = new ZidiFlowLayout(10, 8, options);
    // Puts a label and its picker into one box, so the flow layout moves both to the next line
    // together. `label` and `picker` are references to the members, which are set here and must
    // not be used before the two calls below.
    const auto group = [&](QLabel *&label, QComboBox *&picker, int width) {
        auto *box = new QWidget(options);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        label = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption), secondary, box);
        picker = new QComboBox(box);
        picker->setFixedWidth(width);
        picker->setFont(ZidiFont::style(TextStyle::caption));
        StudioWidgets::applyControlColors(picker, m_accent);
        layout->addWidget(label);
        layout->addWidget(picker);
        flow->addWidget(box);
    };
    group(m_languageLabel, m_languagePicker, 170);
    group(m_polishLabel, m_polishPicker, 165);
    // Each entry carries its mode as a number and gets its text from retranslate(). Reading and
    // selecting go through that number, so the order of the entries can change without touching
    // the handlers.
    for (const VoiceLanguageMode mode : allCases<VoiceLanguageMode>())
        m_languagePicker->addItem(QString(), QVariant::fromValue(int(mode)));
    for (const TextPolishMode mode : allCases<TextPolishMode>())
        m_polishPicker->addItem(QString(), QVariant::fromValue(int(mode)));
    m_stripFillers = new QCheckBox(options);
    m_autoInsert = new QCheckBox(options);
    for (QCheckBox *toggle : {m_stripFillers, m_autoInsert}) {
        toggle->setFont(ZidiFont::style(TextStyle::caption));
        StudioWidgets::applyControlColors(toggle, m_accent);
        flow->addWidget(toggle);
    }
    // activated comes from the user only, and showSettings() pushes values
    // into the check boxes with their signals blocked, so nothing pushed in
    // writes. The check boxes follow toggled, not clicked: an assistive
    // technology's toggle action changes them without a click.
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        const auto mode = VoiceLanguageMode(m_languagePicker->itemData(index).toInt());
        writeSettings([mode](VoiceSettings &settings) { settings.language = mode; });
    });
    connect(m_polishPicker, &QComboBox::activated, this, [this](int index) {
        const auto mode = TextPolishMode(m_polishPicker->itemData(index).toInt());
        writeSettings([mode](VoiceSettings &settings) { settings.polishMode = mode; });
    });
    connect(m_stripFillers, &QAbstractButton::toggled, this, [this](bool on) {
        writeSettings([on](VoiceSettings &settings) { settings.removeFillers = on; });
    });
    connect(m_autoInsert, &QAbstractButton::toggled, this, [this](bool on) {
        writeSettings([on](VoiceSettings &settings) { settings.autoInjectIntoActiveApp = on; });
    });
    column->addWidget(options);
    return card;
}

// A click on a chip only passes a request on. What the chip shows is set by showPermissions() from
// the view model's snapshot, not by the click handler.
QWidget *DictationHistoryTabView::buildPermissionsCard()
{
    auto *card = new ZidiGlassCard(12, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_permissionsLabel = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption, QFont::DemiBold),
                                       zidiQColor(ZidiGlassTokens::textSecondary), card);
    row->addWidget(m_permissionsLabel);
    m_microphoneChip = new PermissionChipButton(card);
    m_speechChip = new PermissionChipButton(card);
    m_accessibilityChip = new PermissionChipButton(card);
    connect(m_microphoneChip, &QAbstractButton::clicked, this, [this] { m_viewModel.requestMicrophonePermission(); });
    connect(m_speechChip, &QAbstractButton::clicked, this, [this] { m_viewModel.requestSpeechPermission(); });
    connect(m_accessibilityChip, &QAbstractButton::clicked, this,
            [this] { m_viewModel.requestAccessibilityPermission(); });
    row->addWidget(m_microphoneChip);
    row->addWidget(m_speechChip);
    row->addWidget(m_accessibilityChip);
    row->addStretch(1);
    m_recheck = new ZidiGlassButton(QString(), card);
    m_recheck->setSymbol(QStringLiteral("arrow.clockwise")); // symbol
    connect(m_recheck, &QAbstractButton::clicked, this, [this] { m_viewModel.refreshPermissions(); });
    row->addWidget(m_recheck);
    card->contentLayout()->addLayout(row);
    return card;
}

// Holds both the message for an empty list and the column of rows; updateHistoryHeader() shows one
// of the two at a time. The rows are not made here but from refilter() on.
QWidget *DictationHistoryTabView::buildHistoryCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    const QColor primary = zidiQColor(ZidiGlassTokens::textPrimary);
    header->addWidget(symbolLabel(QStringLiteral("clock.arrow.circlepath"), 14, primary, card)); // symbol
    m_historyTitle = zidiTextLabel(QString(), ZidiFont::style(TextStyle::headline), primary, card);
    header->addWidget(m_historyTitle);
    header->addStretch(1);
    m_search = new QLineEdit(card);
    m_search->setFixedWidth(220);
    m_search->setClearButtonEnabled(true);
    zidiGlassInputField(m_search, 7, 8, 4);
    // textEdited follows the user's edits and not setText(). Each edit filters the whole history
    // again, which refilter() keeps cheap by reusing rows.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_ui->searchQuery = text;
        refilter();
    });
    header->addWidget(m_search);
    m_clearAll = new ZidiGlassButton(QString(), card);
    connect(m_clearAll, &QAbstractButton::clicked, this, &DictationHistoryTabView::confirmClearAll);
    header->addWidget(m_clearAll);
    column->addLayout(header);

    m_emptyState = new QWidget(card);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 32, 0, 32);
    empty->setSpacing(6);
    const QColor muted = zidiQColor(ZidiGlassTokens::textMuted);
    QLabel *wave = symbolLabel(QStringLiteral("waveform"), 28, muted, m_emptyState); // symbol
    empty->addWidget(wave, 0, Qt::AlignHCenter);
    m_emptyText = zidiTextLabel(QString(), ZidiFont::style(TextStyle::callout),
                                zidiQColor(ZidiGlassTokens::textSecondary), m_emptyState);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(m_emptyText);
    column->addWidget(m_emptyState);

    m_rowsHost = new QWidget(card);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    column->addWidget(m_rowsHost);
    return card;
}

// Rewrites the fixed captions first and then calls the methods whose texts depend on language and
// state together. The constructor uses it for the first fill as well, so it must work before any
// row exists.
void DictationHistoryTabView::retranslate()
{
    const ZidiLanguage l = m_viewModel.language();
    m_title->setText(zidiText(QStringLiteral("Push-to-Talk Offline Dictation"), QStringLiteral("Çevrimdışı Sesli Dikte"), l));
    m_subtitle->setText(zidiText(
        QStringLiteral("Speak anywhere on Linux. VozoZodod cleans fillers, applies your technical dictionary, and "
                       "injects text right at the cursor."),
        QStringLiteral("Linux'ta herhangi bir uygulamada konuşun. VozoZodod dolgu kelimeleri temizler, teknik sözlüğü "
                       "uygular ve imleç konumuna yazar."),
        l));
    m_cancel->setText(zidiText(QStringLiteral("Cancel"), QStringLiteral("İptal"), l));
    m_languageLabel->setText(zidiText(QStringLiteral("Language:"), QStringLiteral("Dil:"), l));
    m_polishLabel->setText(zidiText(QStringLiteral("Polish:"), QStringLiteral("Biçim:"), l));
    for (int i = 0; i < m_languagePicker->count(); ++i)
        m_languagePicker->setItemText(i, displayName(VoiceLanguageMode(m_languagePicker->itemData(i).toInt()), l));
    for (int i = 0; i < m_polishPicker->count(); ++i)
        m_polishPicker->setItemText(i, displayName(TextPolishMode(m_polishPicker->itemData(i).toInt()), l));
    m_stripFillers->setText(
        zidiText(QStringLiteral("Strip Fillers (ııı/şey/um)"), QStringLiteral("Dolguları Temizle (ııı/şey/um)"), l));
    m_autoInsert->setText(zidiText(QStringLiteral("Auto-Insert at Cursor"), QStringLiteral("İmlece Otomatik Yaz"), l));

    m_permissionsLabel->setText(zidiText(QStringLiteral("Permissions"), QStringLiteral("İzinler"), l));
    const QString granted = grantedWord(l);
    const QString missing = missingWord(l);
    m_microphoneChip->setTitle(zidiText(QStringLiteral("Microphone"), QStringLiteral("Mikrofon"), l));
    m_speechChip->setTitle(zidiText(QStringLiteral("Speech Recognition"), QStringLiteral("Konuşma Tanıma"), l));
    m_accessibilityChip->setTitle(
        zidiText(QStringLiteral("Accessibility (Auto-Insert)"), QStringLiteral("Erişilebilirlik (Otomatik Yaz)"), l));
    // The accessibility chip is missing from this list because its second word also depends on the
    // accessibility bus; showPermissions() sets it.
    for (PermissionChipButton *chip : {m_microphoneChip, m_speechChip})
        chip->setStateWords(granted, missing);
    const QString recheck =
        zidiText(QStringLiteral("Re-check permission statuses"), QStringLiteral("İzin durumlarını yenile"), l);
    m_recheck->setToolTip(recheck);
    m_recheck->setAccessibleName(recheck);

    m_search->setPlaceholderText(zidiText(QStringLiteral("Search transcripts…"), QStringLiteral("Metinlerde ara…"), l));
    m_search->setAccessibleName(m_search->placeholderText());
    m_clearAll->setText(zidiText(QStringLiteral("Clear All"), QStringLiteral("Tümünü Sil"), l));
    for (DictationHistoryRow *row : std::as_const(m_ui->ordered))
        row->setLanguage(l);

    showStatus();
    showTranscript();
    showSettings();
    showPermissions();
    updateHistoryHeader();
}

// Two questions are kept apart: `busy` governs Cancel, the clock and the status colour,
// `listening` the primary button and the colour of the bars. A status that is busy without
// listening shows Cancel next to Start Dictation.
void DictationHistoryTabView::showStatus()
{
    const ZidiLanguage l = m_viewModel.language();
    const DictationStatus &status = m_viewModel.dictationStatus();
    const bool busy = isBusy(status);
    const bool listening = status.kind() == DictationStatus::Kind::listening;
    m_cancel->setVisible(busy);
    if (listening) {
        m_primary->setText(zidiText(QStringLiteral("Finish & Insert"), QStringLiteral("Bitir ve Yaz"), l));
        m_primary->setSymbol(QStringLiteral("checkmark.circle.fill")); // symbol
    } else {
        m_primary->setText(zidiText(QStringLiteral("Start Dictation"), QStringLiteral("Dikteyi Başlat"), l));
        m_primary->setSymbol(QStringLiteral("mic.fill")); // symbol
    }
    m_status->setText(status.label(l));
    // The label may be cut with an ellipsis, so an error's message can be read in full here. Any
    // other status clears the tooltip left by an earlier error.
    m_status->setToolTip(status.kind() == DictationStatus::Kind::error ? status.message() : QString());
    zidiSetTextColor(m_status, busy ? m_accent : zidiQColor(ZidiGlassTokens::textSecondary));
    m_clock->setVisible(busy);
    // Comes after setVisible() because showClock() looks at the clock's visibility. A dictation
    // that starts thus shows its own time at once.
    showClock();
    QColor idleBars = zidiQColor(ZidiGlassTokens::textMuted);
    // Dimmed relative to the colour's own alpha: 0.6 would become 0.27.
    idleBars.setAlphaF(idleBars.alphaF() * 0.45f);
    m_waveform->setBarColor(listening ? m_accent : idleBars);
}

// An empty transcript is replaced by a placeholder in the muted colour. The placeholder depends on
// the language, so retranslate() comes through here too.
void DictationHistoryTabView::showTranscript()
{
    const QString &text = m_viewModel.livePartialTranscript();
    if (text.isEmpty()) {
        m_transcript->setText(zidiText(QStringLiteral("Live transcript preview will appear here…"),
                                       QStringLiteral("Canlı transkript önizlemesi burada görünecek…"),
                                       m_viewModel.language()));
        m_transcript->setTextColor(zidiQColor(ZidiGlassTokens::textMuted));
    } else {
        m_transcript->setText(text);
        m_transcript->setTextColor(zidiQColor(ZidiGlassTokens::textPrimary));
    }
}

void DictationHistoryTabView::showLevel()
{
    m_level->setText(QString::asprintf("%.0f dB", StudioViewStyle::shownLevelDb(m_viewModel.liveLevelDb())));
}

void DictationHistoryTabView::showClock()
{
    // isVisibleTo() disregards whether the tab itself is on screen, so the clock keeps its time
    // while the tab is out of sight. The busy check covers a tick that arrives before showStatus()
    // has revealed the clock. Otherwise the text of a hidden clock is left alone.
    if (m_clock->isVisibleTo(this) || isBusy(m_viewModel.dictationStatus()))
        m_clock->setText(VoiceTextProcessor::formatClockTimestamp(m_viewModel.dictationElapsedSeconds()));
}

// Brings the controls to the view model's values without writing back. An unblocked setChecked()
// would emit toggled on a change, and the handler would store settings that have just been read.
// Each blocker ends with its own braces.
void DictationHistoryTabView::showSettings()
{
    const VoiceSettings &settings = m_viewModel.settings();
    {
        const QSignalBlocker blocker(m_languagePicker);
        m_languagePicker->setCurrentIndex(m_languagePicker->findData(int(settings.language)));
    }
    {
        const QSignalBlocker blocker(m_polishPicker);
        m_polishPicker->setCurrentIndex(m_polishPicker->findData(int(settings.polishMode)));
    }
    {
        const QSignalBlocker blocker(m_stripFillers);
        m_stripFillers->setChecked(settings.removeFillers);
    }
    {
        const QSignalBlocker blocker(m_autoInsert);
        m_autoInsert->setChecked(settings.autoInjectIntoActiveApp);
    }
}

void DictationHistoryTabView::showPermissions()
{
    const VoicePermissionSnapshot &permissions = m_viewModel.permissions();
    m_microphoneChip->setGranted(permissions.microphoneGranted);
    m_speechChip->setGranted(permissions.speechGranted);
    m_accessibilityChip->setGranted(permissions.accessibilityGranted);
    // Nothing to turn on without the accessibility bus: the chip says what to install.
    const ZidiLanguage l = m_viewModel.language();
    // Set on every call, since the second word changes with the bus as well as with the language;
    // retranslate() and the bus signal both lead here.
    m_accessibilityChip->setStateWords(
        grantedWord(l), m_viewModel.isAccessibilityBusMissing()
                            ? ZidiAccessibilitySwitchError{ZidiAccessibilitySwitchError::Kind::busMissing, {}}.description(l)
                            : missingWord(l));
}

// Applies one change to a copy of the current settings, so the other fields keep their values.
// setSettings() has to come first: persistSettings() is given no settings and relies on what the
// view model holds.
void DictationHistoryTabView::writeSettings(const std::function<void(VoiceSettings &)> &change)
{
    VoiceSettings settings = m_viewModel.settings();
    change(settings);
    m_viewModel.setSettings(settings);
    m_viewModel.persistSettings();
}

// Keeps the entries whose final text, raw text or application name contains the query, in their
// original order and without regard to case. The query "  Mail " becomes "mail", which a target
// application called "Webmail" satisfies even if neither text does. A query of nothing but spaces
// lets the whole history through.
QList<DictationHistoryItem> DictationHistoryTabView::filterHistory(const QList<DictationHistoryItem> &history,
                                                                   const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return history;
    QList<DictationHistoryItem> kept;
    for (const DictationHistoryItem &item : history) {
        if (item.finalText.toLower().contains(q) || item.rawText.toLower().contains(q)
            || (item.targetAppName && item.targetAppName->toLower().contains(q)))
            kept.append(item);
    }
    return kept;
}

QList<DictationHistoryItem> DictationHistoryTabView::filteredHistory() const
{
    return filterHistory(m_viewModel.history(), m_ui->searchQuery);
}

// Brings the list in line with history and query: filter, pair the matches with existing rows,
// drop the rest, repair the layout from the first difference, then refresh raw state and header.
// With 40 matches and no rows yet it builds 6; others follow in buildMoreRowsIfNeeded().
void DictationHistoryTabView::refilter()
{
    m_ui->shown = filteredHistory();

    // Rows already built are kept by id (and by how often the id came before),
    // so a keystroke or a new dictation builds only what is new. Past the
    // first batch, rows are kept as far as they already exist; the rest comes
    // as the list is scrolled.
    QHash<QUuid, QList<DictationHistoryRow *>> unused = std::exchange(m_ui->rows, {});
    // The old order is kept for the comparison below. std::exchange leaves both containers empty,
    // so a row is entered again only when an entry claims it.
    const QList<DictationHistoryRow *> before = std::exchange(m_ui->ordered, {});
    const ZidiLanguage language = m_viewModel.language();
    for (int i = 0; i < m_ui->shown.size(); ++i) {
        const DictationHistoryItem &item = m_ui->shown.at(i);
        const auto found = unused.find(item.id);
        const bool built = found != unused.end() && !found->isEmpty();
        // Stopping at the first gap past the batch keeps `ordered` a gapless start of `shown`. If
        // rows exist for places 0 to 9 and not for 10, ten rows stay, even when place 11 has one;
        // that one goes with the unused rows below.
        if (!built && i >= rowBatch)
            break;
        DictationHistoryRow *row = nullptr;
        if (built) {
            // takeFirst() hands a row out once, so two entries with the same id get two different
            // rows.
            row = found->takeFirst();
            row->setItem(item);
            row->setLanguage(language);
        } else {
            row = makeRow(item);
        }
        m_ui->rows[item.id].append(row);
        m_ui->ordered.append(row);
    }
    for (const QList<DictationHistoryRow *> &rows : std::as_const(unused)) {
        for (DictationHistoryRow *row : rows) {
            // Hidden now, deleted by the event loop. The call may come from a click in this very
            // row, whose handler is still running, and the pointers in `before` are used once more
            // below.
            row->hide();
            row->deleteLater();
        }
    }
    // The layout is redone only from the first row whose place changed: the
    // rows above keep what the layout knows of their heights, and the same
    // list (most keystrokes in a long history) costs no layout at all.
    qsizetype same = 0;
    // For before = A, B, C, D and ordered = A, B, D it stops at 2: C and D leave the layout, and D
    // is added again.
    while (same < before.size() && same < m_ui->ordered.size() && before.at(same) == m_ui->ordered.at(same))
        ++same;
    // The old rows from that place on must go before any row is added, as addRowToLayout() can
    // only append.
    for (qsizetype i = same; i < before.size(); ++i)
        m_rowsLayout->removeWidget(before.at(i));
    for (qsizetype i = same; i < m_ui->ordered.size(); ++i)
        addRowToLayout(m_ui->ordered.at(i));
    // New and reused rows alike get their open or closed state here; makeRow() leaves a row
    // closed.
    showRawState();
    updateHistoryHeader();
    // Fill the rest of the visible part once the layout knows its size.
    QTimer::singleShot(0, this, &DictationHistoryTabView::buildMoreRowsIfNeeded);
}

void DictationHistoryTabView::addRowToLayout(DictationHistoryRow *row)
{
    // A new row in a column on screen lays itself out at once: at the
    // column's width, so its wrapped texts are not first laid out at a
    // fresh widget's 100 px.
    if (m_rowsHost->testAttribute(Qt::WA_Resized) && row->width() != m_rowsHost->width())
        row->resize(m_rowsHost->width(), row->height());
    m_rowsLayout->addWidget(row);
    // A child made under a parent already on screen stays hidden until it is shown.
    row->show();
}

// Gives the end of the built rows in the coordinates of the scrolled content, to be compared with
// the scroll bar's value. With the column at 500 and three rows of 90 px at spacing 8 it is 500 +
// 3 × 98 = 794; the gap after the last row is included.
int DictationHistoryTabView::builtRowsBottom() const
{
    // From the rows' own heights at the column's width: right after rows are
    // added their places are not laid out yet, their heights are known.
    const int width = m_rowsHost->width();
    int bottom = m_rowsHost->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    for (const DictationHistoryRow *row : std::as_const(m_ui->ordered))
        bottom += row->heightForWidth(width) + m_rowsLayout->spacing();
    return bottom;
}

// Adds rows from the top down until they reach past the visible part and the look-ahead. At scroll
// value 0 and a viewport of 600 px, `wanted` is 760 and a bottom of 794 suffices; scrolled to 100
// it is 860, so one more row of 90 px takes the bottom to 892. New rows can change the scroll
// range, which calls this method again; it then finds enough rows and stops.
void DictationHistoryTabView::buildMoreRowsIfNeeded()
{
    if (m_ui->ordered.size() >= m_ui->shown.size())
        return;
    // Until the rows' column has been given its place and width, the first
    // batch stands.
    if (!m_rowsHost->isVisible() || !m_rowsHost->testAttribute(Qt::WA_Resized))
        return;
    const int viewportHeight = m_scroll->viewport()->height();
    const int wanted = m_scroll->verticalScrollBar()->value() + viewportHeight + rowLookAhead;
    int bottom = builtRowsBottom();
    const int width = m_rowsHost->width();
    while (bottom <= wanted && m_ui->ordered.size() < m_ui->shown.size()) {
        const DictationHistoryItem &item = m_ui->shown.at(m_ui->ordered.size());
        DictationHistoryRow *row = makeRow(item);
        // Set before the height is taken below, since an open raw transcript makes the row taller.
        row->setRawOpen(m_ui->showRawDiffID == item.id);
        m_ui->rows[item.id].append(row);
        m_ui->ordered.append(row);
        addRowToLayout(row);
        bottom += row->heightForWidth(width) + m_rowsLayout->spacing();
    }
}

// Creates a closed row and wires its four requests. It is a child of the rows' column but in no
// list and no layout yet; the caller enters it in `rows` and `ordered` and sees that
// addRowToLayout() is called.
DictationHistoryRow *DictationHistoryTabView::makeRow(const DictationHistoryItem &item)
{
    auto *row = new DictationHistoryRow(item, m_viewModel.language(), m_accent, m_rowsHost);
    connect(row, &DictationHistoryRow::rawToggleRequested, this, [this](const QUuid &id) {
        // The open entry's own button closes it. Another entry's button moves the id there, and
        // showRawState() closes the first.
        m_ui->showRawDiffID = m_ui->showRawDiffID == id ? std::nullopt : std::optional(id);
        showRawState();
    });
    // Each action looks the id up in the history as it is at the click.
    connect(row, &DictationHistoryRow::copyRequested, this, [this](const QUuid &id) {
        if (const auto found = currentItem(id)) {
            m_viewModel.injector().copyPlainText(found->finalText);
            m_viewModel.showToast(zidiText(QStringLiteral("Copied to clipboard."), QStringLiteral("Panoya kopyalandı."),
                                           m_viewModel.language()),
                                  false);
        }
    });
    connect(row, &DictationHistoryRow::insertRequested, this, [this](const QUuid &id) {
        if (const auto found = currentItem(id))
            m_viewModel.reinjectHistoryItem(*found);
    });
    connect(row, &DictationHistoryRow::deleteRequested, this, [this](const QUuid &id) {
        // `found` is a copy, so it stays valid while the view model changes its list. An entry
        // that is gone by now is not found, and the click does nothing.
        if (const auto found = currentItem(id))
            m_viewModel.deleteHistoryItem(*found);
    });
    return row;
}

// Goes through all built rows; setRawOpen() returns early where the state is right already, so
// only the affected rows change. An empty optional equals no id and closes them all.
void DictationHistoryTabView::showRawState()
{
    for (DictationHistoryRow *row : std::as_const(m_ui->ordered))
        row->setRawOpen(m_ui->showRawDiffID == row->itemId());
}

// Keeps header, empty message and rows consistent, and goes by two counts: the title and the
// choice between message and rows follow the matches, Clear All the whole history. With 12 entries
// and 3 matches the title says 3, and Clear All stays even when the search finds nothing.
void DictationHistoryTabView::updateHistoryHeader()
{
    const ZidiLanguage l = m_viewModel.language();
    const QString count = QString::number(m_ui->shown.size());
    m_historyTitle->setText(zidiText(QStringLiteral("Dictation History (") + count + QLatin1Char(')'),
                                     QStringLiteral("Dikte Geçmişi (") + count + QLatin1Char(')'), l));
    m_clearAll->setVisible(!m_viewModel.history().isEmpty());
    m_emptyState->setVisible(m_ui->shown.isEmpty());
    // A search that matches nothing says so; "nothing recorded" is only true
    // of an empty history. The shortcut is offered only while it is ours.
    const QString hotkey = VozoZododHotkey::displayName();
    const VozoZododHotkeyState::Availability shortcut = VozoZododHotkeyState::shared().availability();
    // Three cases: a registered shortcut is offered as the way to start, one taken by another
    // application is named as such, and any other state is reported as not usable here. The last
    // two point to the button and the tray icon instead.
    const QString howToStart = shortcut == VozoZododHotkeyState::Availability::registered
        ? zidiText(QStringLiteral("Press ") + hotkey + QStringLiteral(" anywhere to start."),
                   QStringLiteral("Başlamak için herhangi bir yerde ") + hotkey + QStringLiteral(" tuşlarına basın."), l)
        : hotkey
            + (shortcut == VozoZododHotkeyState::Availability::takenByAnotherClient
                   ? zidiText(QStringLiteral(" is in use by another application"),
                              QStringLiteral(" başka bir uygulama tarafından kullanılıyor"), l)
                   : zidiText(QStringLiteral(" cannot be used on this desktop"),
                              QStringLiteral(" bu masaüstünde kullanılamıyor"), l))
            + zidiText(QStringLiteral(": start with Start Dictation above or from the tray icon."),
                       QStringLiteral(": yukarıdaki Dikteyi Başlat düğmesiyle ya da tepsi simgesinden başlayın."), l);
    m_emptyText->setText(m_viewModel.history().isEmpty()
                             ? zidiText(QStringLiteral("No dictations recorded yet. "),
                                        QStringLiteral("Henüz dikte kaydı yok. "), l)
                                 + howToStart
                             : zidiText(QStringLiteral("No dictations match your search."),
                                        QStringLiteral("Aramanızla eşleşen dikte yok."), l));
    m_rowsHost->setVisible(!m_ui->shown.isEmpty());
}

// Looks the entry up in the view model's history, not in the filtered list, and returns a copy. Of
// entries that share an id the first is taken; std::nullopt means that there is no such entry now.
std::optional<DictationHistoryItem> DictationHistoryTabView::currentItem(const QUuid &id) const
{
    for (const DictationHistoryItem &item : m_viewModel.history()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QList<DictationHistoryRow *> DictationHistoryTabView::builtRows() const
{
    return m_ui->ordered;
}

QMessageBox *DictationHistoryTabView::clearConfirmation() const
{
    return m_confirmation;
}

// Asks once at a time and clears only on the delete button. The box opens without blocking, so the
// answer arrives in the finished handler after this method has returned.
void DictationHistoryTabView::confirmClearAll()
{
    if (m_confirmation)
        return;
    const ZidiLanguage l = m_viewModel.language();
    // The count of the whole history, not of the matches: a search does not narrow what is
    // deleted.
    const QString count = QString::number(m_viewModel.history().size());
    auto *box = new QMessageBox(QMessageBox::Warning, zidiText(QStringLiteral("Clear All"), QStringLiteral("Tümünü Sil"), l),
                                zidiText(QStringLiteral("Delete all ") + count + QStringLiteral(" dictations?"),
                                         count + QStringLiteral(" diktenin tümü silinsin mi?"), l),
                                QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(zidiText(QStringLiteral("This cannot be undone."), QStringLiteral("Bu işlem geri alınamaz."), l));
    QPushButton *remove =
        box->addButton(zidiText(QStringLiteral("Delete All"), QStringLiteral("Tümünü Sil"), l), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(zidiText(QStringLiteral("Cancel"), QStringLiteral("İptal"), l), QMessageBox::RejectRole);
    // Enter and Escape both start out on Cancel, so deleting takes a deliberate choice of the
    // other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // Read while the box still exists. m_confirmation is reset whatever the answer, so that
        // the question can be asked again.
        const bool confirmed = box->clickedButton() == remove;
        m_confirmation = nullptr;
        if (confirmed)
            m_viewModel.clearHistory();
    });
    box->open();
}
