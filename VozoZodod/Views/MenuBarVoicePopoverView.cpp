/*
 * Builds a panel of fixed width that shows the dictation and meeting state and offers the controls
 * for both, and it sizes and places itself when it is a window of its own. The constructor makes
 * the widgets, connects the view model's signals and ends in retranslate(), which also runs the
 * show methods for the first fill; later signals lead to single show methods that read the view
 * model afresh. Status changes and a card that comes or goes can alter the height, so they pass
 * through fitToRows(), and the resize reaches resizeEvent(), which keeps an open window on the
 * screen. The pickers work the other way, writing one changed setting back to the view model.
 */
#include "VozoZodod/Views/MenuBarVoicePopoverView.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/Shell/VozoZododMeetingActions.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/StudioElidedText.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZodod/Views/StudioProminentButton.h"
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiBrandMark.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiStatusDot.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using ZidiFont::TextStyle;

const QColor recordingRed(0xFF, 0x45, 0x3A);

// A rounded panel of white at a low opacity behind a group of rows.
class TintedPanel final : public QWidget
{
public:
    TintedPanel(qreal opacity, qreal radius, QWidget *parent) : QWidget(parent), m_opacity(opacity), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill(Qt::white);
        // The opacity is a fraction from 0 to 1: 0.06 gives an alpha of about 15 out of 255, a
        // faint lightening of the ground behind.
        fill.setAlphaF(float(m_opacity));
        ZidiGlassShape::fill(painter, QRectF(rect()), m_radius, fill);
    }

private:
    qreal m_opacity;
    qreal m_radius;
};

QColor secondaryColor()
{
    return zidiQColor(ZidiGlassTokens::textSecondary);
}

} // namespace

// Keeps a reference to the view model and takes over the callback, which may be empty. Texts are
// left blank while the widgets are built, apart from the name and the language tags, which do not
// change with the interface language.
MenuBarVoicePopoverView::MenuBarVoicePopoverView(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio,
                                                 QColor accent, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_onOpenStudio(std::move(onOpenStudio)), m_accent(accent)
{
    setFixedWidth(panelWidth);
    const QColor primary = zidiQColor(ZidiGlassTokens::textPrimary);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    // Holds the panel's minimum size at what its rows need, so it cannot be made smaller than its
    // contents.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    // Status row.
    m_statusRow = new QHBoxLayout;
    m_statusRow->setSpacing(8);
    auto *brand = new ZidiBrandMark(18, ZidiBrandMarkStyle::currentApp(), this);
    QLabel *name = zidiTextLabel(QStringLiteral("VozoZodod"), ZidiFont::system(13.5, QFont::Bold), primary, this);
    m_statusRow->addWidget(brand);
    m_statusRow->addWidget(name);
    m_statusRow->addStretch(1);
    // The dot and headline sit at the row's end; an error's message too long
    // for the room there gets a row of its own under it, wrapped and cut
    // after a few lines (the tooltip has all of it), so the panel keeps its
    // width and its buttons stay on screen.
    m_headlineBlock = new QWidget(this);
    auto *headline = new QHBoxLayout(m_headlineBlock);
    headline->setContentsMargins(0, 0, 0, 0);
    headline->setSpacing(5);
    m_dot = new ZidiStatusDot(7, QColor(), m_headlineBlock);
    m_headline = new StudioElidedText(3, m_headlineBlock);
    m_headline->setFont(ZidiFont::system(11, QFont::DemiBold));
    // The dot stays beside the first line when the headline wraps.
    auto *dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, std::max(0, (QFontMetrics(m_headline->font()).height() - 7) / 2), 0, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);
    headline->addLayout(dotColumn);
    headline->addWidget(m_headline, 1);
    m_statusRow->addWidget(m_headlineBlock);
    column->addLayout(m_statusRow);
    // The width left for the headline's text when it shares the row with the brand mark and the
    // name. The fixed parts are 14 + 14 for the margins, 2 × 8 for the row's gaps, 7 for the dot
    // and 5 beside it, 56 in all, and the two widgets' own widths come on top. It is worked out
    // once, since none of these change later; anything added to the row must be subtracted here
    // too, or placeHeadline() will judge wrongly.
    m_headlineRoomInRow = panelWidth - column->contentsMargins().left() - column->contentsMargins().right()
        - brand->sizeHint().width() - name->sizeHint().width() - 2 * m_statusRow->spacing() - 7 - headline->spacing();

    // Actions card.
    auto *actions = new TintedPanel(0.06, 10, this);
    auto *actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(10, 10, 10, 10);
    actionsLayout->setSpacing(8);
    auto *dictationRow = new QHBoxLayout;
    auto *dictationText = new QVBoxLayout;
    dictationText->setSpacing(2);
    m_dictationTitle = zidiTextLabel(QString(), ZidiFont::system(12.5, QFont::DemiBold), primary, actions);
    m_subtitle = zidiTextLabel(QString(), ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                               secondaryColor(), actions);
    dictationText->addWidget(m_dictationTitle);
    dictationText->addWidget(m_subtitle);
    dictationRow->addLayout(dictationText, 1);
    m_dictation = new StudioProminentButton(QString(), m_accent, actions);
    m_dictation->setFixedSize(34, 34);
    m_dictation->setPadding(QMarginsF(0, 0, 0, 0));
    m_dictation->setFont(ZidiFont::system(14, QFont::Bold));
    // A finish closes this popup first (the view model's one way to finish),
    // so the text goes to the user's window, not here.
    connect(m_dictation, &QAbstractButton::clicked, this, [this] { m_viewModel.toggleDictation(); });
    dictationRow->addWidget(m_dictation);
    actionsLayout->addLayout(dictationRow);

    auto *meetingRow = new QHBoxLayout;
    auto *meetingText = new QVBoxLayout;
    meetingText->setSpacing(1);
    m_meetingTitle = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption, QFont::DemiBold), primary, actions);
    QFont digits = ZidiFont::style(TextStyle::caption2);
    m_meetingElapsed = zidiTextLabel(QString(), digits, recordingRed, actions);
    meetingText->addWidget(m_meetingTitle);
    meetingText->addWidget(m_meetingElapsed);
    meetingRow->addLayout(meetingText, 1);
    m_meeting = new ZidiGlassButton(QString(), actions);
    m_meeting->setFont(ZidiFont::style(TextStyle::caption, QFont::Medium));
    // The state is read at the click: the button may show a stale title for
    // the blink between a change and its signal.
    connect(m_meeting, &QAbstractButton::clicked, this, [this] { VozoZododMeetingActions::toggleMeeting(m_viewModel); });
    meetingRow->addWidget(m_meeting);
    actionsLayout->addLayout(meetingRow);
    column->addWidget(actions);

    // Pickers row.
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    m_languages = new QButtonGroup(this);
    m_languages->setExclusive(true);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(2);
    for (const VoiceLanguageMode mode : allCases<VoiceLanguageMode>()) {
        auto *button = new ZidiGlassButton(shortTag(mode), this);
        button->setFont(ZidiFont::style(TextStyle::caption, QFont::DemiBold));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The look follows the checked state however it was set, by a click or by showSettings().
        // The connection starts at the button, not the group, so blocking the group's signals does
        // not stop it.
        connect(button, &QAbstractButton::toggled, button, &ZidiGlassButton::setActive);
        // The enum value serves as the button's ID, which lets showSettings() find the button and
        // the click handler recover the mode without a table. The group reads -1 as a request to
        // pick an ID itself, so no mode may have that value.
        m_languages->addButton(button, int(mode));
        segments->addWidget(button);
    }
    // idClicked comes from the user only.
    connect(m_languages, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the language already chosen also arrives here and ends without a write.
        // Otherwise a copy of the whole settings is changed in one field and handed back, which
        // keeps the other settings as they are.
        VoiceSettings settings = m_viewModel.settings();
        if (settings.language == VoiceLanguageMode(id))
            return;
        settings.language = VoiceLanguageMode(id);
        m_viewModel.setSettings(settings);
        m_viewModel.persistSettings();
    });
    pickers->addLayout(segments);
    m_polish = new QComboBox(this);
    m_polish->setFont(ZidiFont::style(TextStyle::caption));
    StudioWidgets::applyControlColors(m_polish, m_accent);
    // Items start without text and carry the mode as data. retranslate() fills in the names later,
    // so a language change need not rebuild the box or lose its current entry.
    for (const TextPolishMode mode : allCases<TextPolishMode>())
        m_polish->addItem(QString(), int(mode));
    // activated comes only from the user, but also when the same entry is picked again, hence the
    // comparison. The mode is read from the item's data, so the order of the entries does not
    // matter.
    connect(m_polish, &QComboBox::activated, this, [this](int index) {
        VoiceSettings settings = m_viewModel.settings();
        const auto mode = TextPolishMode(m_polish->itemData(index).toInt());
        if (settings.polishMode == mode)
            return;
        settings.polishMode = mode;
        m_viewModel.setSettings(settings);
        m_viewModel.persistSettings();
    });
    pickers->addWidget(m_polish, 1);
    column->addLayout(pickers);

    // Last dictation.
    m_lastCard = new TintedPanel(0.05, 8, this);
    auto *lastLayout = new QVBoxLayout(m_lastCard);
    lastLayout->setContentsMargins(8, 8, 8, 8);
    lastLayout->setSpacing(4);
    auto *lastHeader = new QHBoxLayout;
    m_lastCaption = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption2, QFont::DemiBold),
                                  secondaryColor(), m_lastCard);
    lastHeader->addWidget(m_lastCaption);
    lastHeader->addStretch(1);
    m_copy = new ZidiGlassButton(QString(), m_lastCard);
    m_copy->setFont(ZidiFont::style(TextStyle::caption2, QFont::Medium));
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        // The newest item at the click, which is what the card shows.
        if (m_viewModel.history().isEmpty())
            return;
        // Copies the whole text, although the card may show it shortened.
        m_viewModel.injector().copyPlainText(m_viewModel.history().constFirst().finalText);
        m_viewModel.showToast(
            zidiText(QStringLiteral("Copied to clipboard."), QStringLiteral("Panoya kopyalandı."), m_viewModel.language()),
            false);
    });
    lastHeader->addWidget(m_copy);
    lastLayout->addLayout(lastHeader);
    m_lastText = new StudioElidedText(2, m_lastCard);
    m_lastText->setFont(ZidiFont::style(TextStyle::caption));
    m_lastText->setTextColor(primary);
    lastLayout->addWidget(m_lastText);
    column->addWidget(m_lastCard);

    column->addWidget(StudioWidgets::divider(this));

    // Bottom row.
    auto *bottom = new QHBoxLayout;
    m_openStudio = new StudioProminentButton(QString(), m_accent, this);
    m_openStudio->setFont(ZidiFont::style(TextStyle::caption, QFont::DemiBold));
    connect(m_openStudio, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a panel made without a callback simply does
        // nothing here.
        if (m_onOpenStudio)
            m_onOpenStudio();
    });
    m_quit = new ZidiGlassButton(QString(), this);
    m_quit->setFont(ZidiFont::style(TextStyle::caption, QFont::Medium));
    // The one quit path: the delegate's shutdown stops and stores a running meeting.
    connect(m_quit, &QAbstractButton::clicked, this, [] { QCoreApplication::quit(); });
    bottom->addWidget(m_openStudio);
    bottom->addStretch(1);
    bottom->addWidget(m_quit);
    column->addLayout(bottom);

    VoiceStudioViewModel *vm = &m_viewModel;
    connect(vm, &VoiceStudioViewModel::languageChanged, this, &MenuBarVoicePopoverView::retranslate);
    connect(vm, &VoiceStudioViewModel::dictationStatusChanged, this, &MenuBarVoicePopoverView::showStatus);
    // A change in recording reaches two methods: this one for the dot and headline, the next one
    // for the meeting row's button and clock.
    connect(vm, &VoiceStudioViewModel::isMeetingRecordingChanged, this, &MenuBarVoicePopoverView::showStatus);
    connect(vm, &VoiceStudioViewModel::isMeetingRecordingChanged, this, &MenuBarVoicePopoverView::showMeeting);
    connect(vm, &VoiceStudioViewModel::meetingElapsedSecondsChanged, this, &MenuBarVoicePopoverView::showMeeting);
    connect(vm, &VoiceStudioViewModel::dictationElapsedSecondsChanged, this, &MenuBarVoicePopoverView::showSubtitle);
    connect(vm, &VoiceStudioViewModel::settingsChanged, this, &MenuBarVoicePopoverView::showSettings);
    connect(vm, &VoiceStudioViewModel::historyChanged, this, &MenuBarVoicePopoverView::showLastDictation);

    // Comes last because it reaches every show method, and those use all the widgets created
    // above.
    retranslate();
}

QList<QAbstractButton *> MenuBarVoicePopoverView::languageButtons() const
{
    return m_languages->buttons();
}

// A recording meeting comes before an active dictation, and the muted colour is left for the rest.
// showStatus() gives the headline's text the same colour.
QColor MenuBarVoicePopoverView::statusDotColor() const
{
    if (m_viewModel.isMeetingRecording())
        return recordingRed;
    if (m_viewModel.dictationStatus().isActive())
        return m_accent;
    return secondaryColor();
}

// Tests the meeting first, as statusDotColor() does, so words and colour agree. If dictation is
// listening during a meeting, the headline says "Recording" in red while the dictation button
// still offers to finish.
QString MenuBarVoicePopoverView::statusHeadline() const
{
    const ZidiLanguage l = m_viewModel.language();
    if (m_viewModel.isMeetingRecording())
        return zidiText(QStringLiteral("Recording"), QStringLiteral("Kayıtta"), l);
    return m_viewModel.dictationStatus().label(l);
}

// The width is the constant; the height is the layout's answer for that width, or its plain
// minimum height when no row depends on the width. fitToRows() resizes the window to this.
QSize MenuBarVoicePopoverView::sizeHint() const
{
    // A wrapped headline is as tall as its lines at the panel's width.
    QLayout *rows = layout();
    return {panelWidth, rows->hasHeightForWidth() ? rows->totalHeightForWidth(panelWidth) : rows->minimumSize().height()};
}

// Widens the icon's rectangle to the panel's width around the same centre, so that lining up with
// its left edge centres the panel. An icon at x 1000, 24 wide, has its centre at 1011; a panel 320
// wide then starts at 1011 - 160 = 851.
QPoint MenuBarVoicePopoverView::popUpOrigin(const QRect &anchor, const QSize &size, const QRect &available)
{
    // Centred on the icon: the popup rule's anchor is the icon's row, as wide as the panel.
    const QRect centred(anchor.center().x() - size.width() / 2, anchor.y(), size.width(), anchor.height());
    return ZidiScreenPlacement::anchoredPopupOrigin(centred, size, available, 0);
}

// The order matters: the placement uses size(), so the rows are fitted first, and the move comes
// before show() so the panel does not appear somewhere else for a moment. resizeEvent() leaves a
// hidden window alone, so the position has to be set here.
void MenuBarVoicePopoverView::popUp(const QRect &anchor)
{
    fitToRows();
    // An anchor whose centre lies on no screen falls back to the primary one; without any screen
    // at all, the panel goes to the anchor's bottom left corner.
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(screen ? popUpOrigin(anchor, size(), screen->availableGeometry()) : anchor.bottomLeft());
    show();
}

// Sets the texts that depend on the language alone, then calls the show methods for those that mix
// language and state. That makes it both the first fill and the answer to a language change.
void MenuBarVoicePopoverView::retranslate()
{
    const ZidiLanguage l = m_viewModel.language();
    m_dictationTitle->setText(zidiText(QStringLiteral("Push-to-Talk Dictation"), QStringLiteral("Sesli Dikte"), l));
    m_meetingTitle->setText(zidiText(QStringLiteral("Bot-Free Meeting Notes"), QStringLiteral("Botsuz Toplantı Notu"), l));
    for (int i = 0; i < m_polish->count(); ++i)
        m_polish->setItemText(i, displayName(TextPolishMode(m_polish->itemData(i).toInt()), l));
    m_lastCaption->setText(zidiText(QStringLiteral("Last Dictation"), QStringLiteral("Son Dikte"), l));
    m_copy->setText(zidiText(QStringLiteral("Copy"), QStringLiteral("Kopyala"), l));
    m_openStudio->setText(zidiText(QStringLiteral("Open Studio"), QStringLiteral("Stüdyoyu Aç"), l));
    m_quit->setText(zidiText(QStringLiteral("Quit"), QStringLiteral("Çıkış"), l));
    // The buttons show only a short tag, so assistive tools get the group's name in front of it.
    const QString languageName = zidiText(QStringLiteral("Dictation language"), QStringLiteral("Dikte dili"), l);
    for (QAbstractButton *button : m_languages->buttons())
        button->setAccessibleName(languageName + QStringLiteral(": ") + button->text());
    m_polish->setAccessibleName(zidiText(QStringLiteral("Polish"), QStringLiteral("Biçim"), l));
    showStatus();
    showMeeting();
    showSettings();
    showLastDictation();
}

// The steps depend on each other. The text must be set before placeHeadline() measures it, and the
// headline must be in its final place before fitToRows() works out the height.
void MenuBarVoicePopoverView::showStatus()
{
    const ZidiLanguage l = m_viewModel.language();
    const QColor dot = statusDotColor();
    m_dot->setColor(dot);
    const QString headlineText = statusHeadline();
    m_headline->setText(headlineText);
    m_headline->setTextColor(dot);
    placeHeadline();
    m_headline->setToolTip(m_viewModel.dictationStatus().kind() == DictationStatus::Kind::error ? headlineText : QString());
    // The popup window takes the height of the headline's lines.
    fitToRows();
    // Only listening turns the button into a red stop that finishes. Other active states keep the
    // microphone and the accent colour, even though the status dot counts them as active.
    const bool listening = m_viewModel.dictationStatus().kind() == DictationStatus::Kind::listening;
    m_dictation->setSymbol(listening ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill")); // symbol
    m_dictation->setTint(listening ? recordingRed : m_accent);
    const QString name = listening ? zidiText(QStringLiteral("Finish"), QStringLiteral("Bitir"), l)
                                   : zidiText(QStringLiteral("Dictate"), QStringLiteral("Dikte"), l);
    m_dictation->setAccessibleName(name);
    m_dictation->setToolTip(name);
    // The line under the title switches between the running clock and the shortcut details when
    // listening begins or ends.
    showSubtitle();
}

// Moves the headline between the end of the status row and a row of its own, by comparing its
// preferred width with the room worked out in the constructor. With 120 pixels of room, a width of
// 118 stays in the row and 121 goes below.
void MenuBarVoicePopoverView::placeHeadline()
{
    const bool fitsInRow = m_headline->sizeHint().width() <= m_headlineRoomInRow;
    // The cast relies on the constructor having installed a vertical box as the panel's layout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    const bool inRow = m_statusRow->indexOf(m_headlineBlock) >= 0;
    // Already in the right place, so the layouts are left alone; status changes that keep the same
    // fit move nothing.
    if (fitsInRow == inRow)
        return;
    if (fitsInRow) {
        // removeWidget() takes the block out of the layout only; the widget itself lives on and is
        // added to the other one. In the status row it lands behind the stretch, which pushes it
        // to the end.
        column->removeWidget(m_headlineBlock);
        m_statusRow->addWidget(m_headlineBlock);
    } else {
        m_statusRow->removeWidget(m_headlineBlock);
        // The status row is the column's first item, index 0, so the block goes in at 1, directly
        // above the actions card.
        column->insertWidget(column->indexOf(m_statusRow) + 1, m_headlineBlock);
    }
}

// While listening, the line is the elapsed time and is renewed with each change of the seconds.
// Otherwise it joins the shortcut, the language tag and the engine badge, which is why
// showSettings() calls it as well.
void MenuBarVoicePopoverView::showSubtitle()
{
    if (m_viewModel.dictationStatus().kind() == DictationStatus::Kind::listening) {
        m_subtitle->setText(VoiceTextProcessor::formatClockTimestamp(m_viewModel.dictationElapsedSeconds()));
        return;
    }
    const VoiceSettings &settings = m_viewModel.settings();
    m_subtitle->setText(VozoZododHotkey::displayName() + QStringLiteral(" · ") + shortTag(settings.language)
                        + QStringLiteral(" · ") + shortBadge(settings.preferredEngine));
}

void MenuBarVoicePopoverView::showMeeting()
{
    const ZidiLanguage l = m_viewModel.language();
    const bool recording = m_viewModel.isMeetingRecording();
    m_meeting->setText(recording ? zidiText(QStringLiteral("Stop"), QStringLiteral("Durdur"), l)
                                 : zidiText(QStringLiteral("Record"), QStringLiteral("Kaydet"), l));
    // The clock is hidden outside a recording and its text is then left as it was; it is renewed
    // when a recording shows it again.
    m_meetingElapsed->setVisible(recording);
    if (recording)
        m_meetingElapsed->setText(VoiceTextProcessor::formatClockTimestamp(m_viewModel.meetingElapsedSeconds()));
}

// Brings both pickers in line with the stored settings, whoever changed them, without the change
// being sent back as a new choice.
void MenuBarVoicePopoverView::showSettings()
{
    const VoiceSettings &settings = m_viewModel.settings();
    // The lookup gives null for a mode without a button, and the checked button then stays as it
    // is. Checking one button unchecks the previous one, because the group is exclusive.
    if (QAbstractButton *button = m_languages->button(int(settings.language))) {
        const QSignalBlocker blocker(m_languages);
        button->setChecked(true);
    }
    {
        const QSignalBlocker blocker(m_polish);
        // findData() gives -1 for an unknown mode, which leaves the box with no entry chosen.
        m_polish->setCurrentIndex(m_polish->findData(int(settings.polishMode)));
    }
    showSubtitle();
}

// Shows the newest history item, which stands first in the list, or hides the card when there is
// none.
void MenuBarVoicePopoverView::showLastDictation()
{
    // isVisible() would be false for a card inside a closed panel. isVisibleTo() asks whether the
    // card would show if the panel did, so the comparison below also works before popUp(). When
    // the first item arrives, it goes from false to true and the window is fitted again.
    const bool hadCard = m_lastCard->isVisibleTo(this);
    const bool hasCard = !m_viewModel.history().isEmpty();
    m_lastCard->setVisible(hasCard);
    m_lastText->setText(hasCard ? m_viewModel.history().constFirst().finalText : QString());
    if (hadCard != hasCard)
        fitToRows();
}

// Gives the window the size its rows ask for now. Call it after texts or visibility have changed,
// since it measures what is there.
void MenuBarVoicePopoverView::fitToRows()
{
    // Only the popup window follows its rows; as a child it has its parent's layout.
    if (!isWindow())
        return;
    // The nested rows' heights for the width are worked out afresh now, not
    // at the next layout pass.
    layout()->activate();
    // Not adjustSize(): it would hold a window to two thirds of the screen.
    resize(sizeHint());
}

// Covers growth while the panel is open; before that, popUp() chooses the position from the final
// size.
void MenuBarVoicePopoverView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Grown while open (an error's lines, the card): pulled back inside the screen.
    if (!isWindow() || !isVisible())
        return;
    const QScreen *current = screen();
    if (!current)
        return;
    const QPoint inside = ZidiScreenPlacement::liftedIntoArea(pos(), size(), current->availableGeometry());
    // Moves only when the position really differs. A move does not change the size, so it does not
    // lead back into this handler.
    if (inside != pos())
        move(inside);
}

void MenuBarVoicePopoverView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The ground uses one fixed palette, whereas the buttons take the accent passed to the
    // constructor, so a different accent leaves the background as it is.
    ZidiGroundBackground::paint(painter, QRectF(rect()), ZidiProductPalette::deepCoral, layoutDirection());
}

// Escape closes the panel only when it is a window. Embedded in another widget, it takes the base
// class's path like other keys and can go on to the parent.
void MenuBarVoicePopoverView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isWindow()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
