/*
 * Lays out the studio window: a header with brand, tab buttons and controls, one tab view below
 * it, and a toast that slides over the bottom edge. Clicks go to the view model, and its change
 * signals come back to redraw: a tab button sets the selected tab, and showSelectedTab() then
 * swaps the view. m_shownTab and m_tabView together tell which view stands, so they change as a
 * pair. The header, tab host and toast must exist before the first retranslate() and
 * showSelectedTab(), which use them without null checks.
 */
#include "VozoZodod/Views/MainVoiceStudioView.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Views/DictionaryEngineTabView.h"
#include "VozoZodod/Views/MeetingStudioTabView.h"
#include "VozoZodod/Views/StudioElidedText.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZodod/Views/StudioTabButton.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsHeaderPill.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiBrandMark.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiLanguageMenuButton.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SharedViews/ZidiToastBanner.h"
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"
#include "RedaZav/SharedViews/ZidiVersionBadgeButton.h"
#include "RedaZav/Versions/ZidiAppVersion.h"
#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"
#include "RedaZav/WindowChrome/ZidiUnifiedHeaderBar.h"


#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

using ZidiFont::TextStyle;

constexpr int toastBottomGap = 22;
constexpr int toastMilliseconds = 200;

struct TabRow
{
    VoiceStudioTab tab;
    const char *symbol;
    const char *english;
    const char *turkish;
};

// Order matters: the header's buttons are made in this order, and retranslate() finds each
// button's titles by the same index. Titles are read as UTF-8, symbols as Latin-1.
constexpr TabRow tabRows[] = {
    {VoiceStudioTab::dictation, "waveform.and.mic", "Dictation & History", "Dikte & Geçmiş"},
    {VoiceStudioTab::meetings, "person.2.wave.2.fill", "Meeting Notes", "Toplantı Stüdyosu"},
    {VoiceStudioTab::dictionaryEngine, "book.closed.fill", "Dictionary & Engine", "Sözlük & Motor"},
    {VoiceStudioTab::versionLogs, "doc.text.magnifyingglass", "Version & Logs", "Sürüm & Loglar"},
};

// Shared by the header badge and the version tab, so both are handed the same version.
ZidiAppVersion studioVersion()
{
    return ZidiAppVersion::current(QStringLiteral("1.0.0"), QStringLiteral("100"));
}

} // namespace

MainVoiceStudioView::MainVoiceStudioView(VoiceStudioViewModel &viewModel, StudioStores stores, ZidiProductPalette palette,
                                         QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_stores(stores)
    , m_palette(palette)
    , m_accent(zidiQColor(palette.accentColor()))
{
    ZidiTitlebarMetricsStore::install(this, ZidiUnifiedTitlebarMode::unifiedHeader, 16, 14);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ZidiUnifiedHeaderBar(buildHeader(), 52, 18, 8, Qt::transparent, this));
    column->addWidget(StudioWidgets::divider(this));
    m_tabHost = new QWidget(this);
    auto *tabLayout = new QVBoxLayout(m_tabHost);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tabHost, 1);

    // Not added to the column layout: the toast floats over the tab view, and placeToast() sets
    // its geometry by hand.
    m_toast = new ZidiToastBanner(QString(), false, this);
    m_toast->hide();
    auto *fade = new QGraphicsOpacityEffect(m_toast);
    fade->setOpacity(0);
    m_toast->setGraphicsEffect(fade);
    m_toastMotion = new QVariantAnimation(this);
    m_toastMotion->setDuration(toastMilliseconds);
    m_toastMotion->setEasingCurve(QEasingCurve::InOutQuad);
    // One progress value from 0 to 1 drives both opacity and position, so the fade and the slide
    // cannot drift apart.
    connect(m_toastMotion, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant &value) {
        m_toastProgress = value.toReal();
        fade->setOpacity(m_toastProgress);
        placeToast();
    });
    connect(m_toastMotion, &QVariantAnimation::finished, this, [this] {
        // The animation also finishes after sliding in; only a run that ended at 0 hides the
        // banner.
        if (m_toastProgress <= 0)
            m_toast->hide();
    });

    VoiceStudioViewModel *vm = &m_viewModel;
    connect(vm, &VoiceStudioViewModel::languageChanged, this, &MainVoiceStudioView::retranslate);
    connect(vm, &VoiceStudioViewModel::selectedTabChanged, this, &MainVoiceStudioView::showSelectedTab);
    connect(vm, &VoiceStudioViewModel::dictationStatusChanged, this, &MainVoiceStudioView::showStatus);
    // The text and the error flag change through separate signals. Both lead to the same slot,
    // which reads both values, so the banner ends up right whichever signal comes last.
    connect(vm, &VoiceStudioViewModel::toastMessageChanged, this, &MainVoiceStudioView::showToast);
    connect(vm, &VoiceStudioViewModel::toastIsErrorChanged, this, &MainVoiceStudioView::showToast);

    // Set before retranslate(), which compares it with the version tab. No tab view exists yet, so
    // retranslate() skips its rebuild and showSelectedTab() makes the first view.
    m_shownTab = m_viewModel.selectedTab();
    retranslate();
    showSelectedTab();
    showToast();
}

MainVoiceStudioView::~MainVoiceStudioView() = default;

// Makes the header's widgets and fills the members that later methods use. The tab buttons,
// tagline and dictate button get no text here; retranslate() sets it, at start-up and on each
// language change. Meant to run once: a second call would append to m_tabButtons again and break
// its match with tabRows.
QWidget *MainVoiceStudioView::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new ZidiBrandMark(24, ZidiBrandMarkStyle::currentApp(), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(zidiTextLabel(QStringLiteral("VozoZodod"), ZidiFont::system(16, QFont::Bold),
                                       zidiQColor(ZidiGlassTokens::textPrimary), header));
    // A fixed slot in the title line: the badge is replaced on a language change, and its
    // successor lands in the same place.
    m_badgeHost = new QWidget(header);
    auto *badgeLayout = new QHBoxLayout(m_badgeHost);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    titleLine->addWidget(m_badgeHost);
    titleLine->addStretch(1);
    titles->addLayout(titleLine);
    // The tagline gives way (elided) before the tabs and buttons do.
    m_tagline = new StudioElidedText(1, header);
    m_tagline->setFont(ZidiFont::system(11));
    m_tagline->setTextColor(zidiQColor(ZidiGlassTokens::textSecondary));
    // Ignored keeps the text's own width out of the layout's sums, so a long translation cannot
    // widen the header; the minimum below is the floor it shrinks to.
    m_tagline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tagline->setMinimumWidth(60);
    titles->addWidget(m_tagline);
    brand->addLayout(titles);
    row->addLayout(brand);
    row->addStretch(1);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    for (const TabRow &tab : tabRows) {
        auto *button = new StudioTabButton(QString::fromLatin1(tab.symbol), m_accent, header);
        // The button's id is the tab's enum value, so a clicked id casts straight back to a tab
        // and showSelectedTab() can look the button up by tab.
        m_tabs->addButton(button, int(tab.tab));
        m_tabButtons.append(button);
        tabs->addWidget(button);
    }
    // idClicked answers clicks, not setChecked(), so showSelectedTab() can check a button without
    // setting the tab again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { m_viewModel.setSelectedTab(VoiceStudioTab(id)); });
    row->addLayout(tabs);
    row->addStretch(1);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    // Holds the credits pill's place in the row while rebuildCreditsPill() swaps the pill.
    m_pillHost = new QWidget(header);
    auto *pillLayout = new QHBoxLayout(m_pillHost);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(m_pillHost);
    m_languageMenu = new ZidiLanguageMenuButton(m_viewModel.language(), header);
    // Direct: the menu keeps "follow the system" stored when it reports the
    // system's language, also if setCurrent runs inside the signal.
    connect(m_languageMenu, &ZidiLanguageMenuButton::languageSelected, this, [this](ZidiLanguage language) {
        m_viewModel.setLanguage(language);
        ZidiLanguage::setCurrent(language);
    });
    controls->addWidget(m_languageMenu);
    m_dictate = new ZidiPrimaryButton(QString(), header);
    m_dictate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_dictate, &QAbstractButton::clicked, this, [this] { m_viewModel.toggleDictation(); });
    controls->addWidget(m_dictate);
    row->addLayout(controls);
    return header;
}

// Brings the window to the view model's language, and also fills the texts the first time. Widgets
// with a setter are updated in place; the badge, the credits pill and the version tab take their
// language in the constructor and are made anew.
void MainVoiceStudioView::retranslate()
{
    const ZidiLanguage l = m_viewModel.language();
    m_tagline->setText(zidiText(QStringLiteral("100% Offline AI Dictation · Bot-Free Meeting Studio"),
                                QStringLiteral("%100 Çevrimdışı AI Dikte · Botsuz Toplantı Stüdyosu"), l));
    // A window of the default width shortens it; the whole line is a hover away.
    m_tagline->setToolTip(m_tagline->text());
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons[i]->setText(
            zidiText(QString::fromUtf8(tabRows[i].english), QString::fromUtf8(tabRows[i].turkish), l));
        // The whole title, also when a narrow window shortens it.
        m_tabButtons[i]->setToolTip(m_tabButtons[i]->text());
    }
    const QString hotkey = QStringLiteral(" (") + VozoZododHotkey::displayName() + QLatin1Char(')');
    m_dictate->setToolTip(zidiText(QStringLiteral("Toggle Push-to-Talk dictation") + hotkey,
                                   QStringLiteral("Sesli dikteyi başlat/bitir") + hotkey, l));
    m_languageMenu->setLanguage(l);
    rebuildVersionBadge();
    rebuildCreditsPill();
    // The version tab takes its language when it is built.
    if (m_shownTab == VoiceStudioTab::versionLogs && m_tabView) {
        // Clearing m_tabView is what lets showSelectedTab() build again: the tab itself has not
        // changed, so with the old view still set it would return early.
        m_tabView->hide();
        m_tabView->deleteLater();
        m_tabView = nullptr;
        showSelectedTab();
    }
    // The dictate button's text depends on both language and status, so it is set in showStatus()
    // and refreshed from here.
    showStatus();
}

// Replaces the pill. The old one is hidden first because deleteLater() leaves it alive until the
// event loop runs, and a hidden widget takes no room in the layout beside the new one.
void MainVoiceStudioView::rebuildCreditsPill()
{
    // The pill takes its language when it is made.
    if (m_pill) {
        m_pill->hide();
        m_pill->deleteLater();
    }
    m_pill = new ZidiCreditsHeaderPill(m_stores.credits, m_accent, m_viewModel.language(), m_pillHost);
    m_pillHost->layout()->addWidget(m_pill);
}

// Replaces the badge in the current language, unless its sheet is open; then the old badge and its
// language stay until a later retranslate().
void MainVoiceStudioView::rebuildVersionBadge()
{
    if (m_badge) {
        // An open sheet belongs to the old badge; keep it until it closes.
        if (m_badge->isSheetPresented())
            return;
        m_badge->hide();
        m_badge->deleteLater();
    }
    m_badge = new ZidiVersionBadgeButton(QStringLiteral("VozoZodod"), studioVersion(), &m_viewModel.logger(), m_palette,
                                         m_viewModel.language(), false, true, m_badgeHost);
    m_badgeHost->layout()->addWidget(m_badge);
}

// Makes the view match the view model's selected tab. Views are not cached: leaving a tab destroys
// its widget along with any state kept only there, and coming back builds a new one.
void MainVoiceStudioView::showSelectedTab()
{
    const VoiceStudioTab tab = m_viewModel.selectedTab();
    // Needed when the tab changes without a click, such as at start-up or when the view model
    // picks it.
    if (QAbstractButton *button = m_tabs->button(int(tab)))
        button->setChecked(true);
    if (m_tabView && tab == m_shownTab)
        return;
    if (m_tabView) {
        // Later: the switch may come from inside the old tab.
        m_tabView->hide();
        m_tabView->deleteLater();
    }
    m_shownTab = tab;
    QWidget *view = nullptr;
    switch (tab) {
    case VoiceStudioTab::dictation:
        view = new DictationHistoryTabView(m_viewModel, m_tabHost);
        break;
    case VoiceStudioTab::meetings:
        view = new MeetingStudioTabView(m_viewModel, ZidiProductPalette::deepCoral, m_tabHost);
        break;
    case VoiceStudioTab::dictionaryEngine:
        view = new DictionaryEngineTabView(m_viewModel, m_stores, ZidiProductPalette::deepCoral, m_tabHost);
        break;
    case VoiceStudioTab::versionLogs:
        view = new ZidiVersionAndLogsView(QStringLiteral("VozoZodod"), studioVersion(), m_viewModel.logger(), m_palette,
                                          m_viewModel.language(), {}, {}, m_tabHost);
        break;
    }
    // Reached only by a tab value outside the cases above; the label stands in so that the code
    // below has a widget to place.
    if (!view) {
        auto *label = zidiTextLabel(
            zidiText(QStringLiteral("This tab is not available in this build."),
                     QStringLiteral("Bu sekme bu sürümde yok."), m_viewModel.language()),
            ZidiFont::style(TextStyle::callout), zidiQColor(ZidiGlassTokens::textSecondary), m_tabHost);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    }
    m_tabView = view;
    // Given the host's size before it shows, the new tab lays itself out
    // once, at that size, not first at a fresh widget's default size.
    view->setGeometry(m_tabHost->contentsRect());
    m_tabHost->layout()->addWidget(view);
    view->show();
    m_toast->raise();
}

// Only the listening state offers "Finish"; every other kind of status shows "Dictate".
void MainVoiceStudioView::showStatus()
{
    const ZidiLanguage l = m_viewModel.language();
    if (m_viewModel.dictationStatus().kind() == DictationStatus::Kind::listening) {
        m_dictate->setText(zidiText(QStringLiteral("Finish"), QStringLiteral("Bitir"), l));
        m_dictate->setSymbol(QStringLiteral("stop.fill")); // symbol
    } else {
        m_dictate->setText(zidiText(QStringLiteral("Dictate"), QStringLiteral("Dikte"), l));
        m_dictate->setSymbol(QStringLiteral("mic.fill")); // symbol
    }
}

bool MainVoiceStudioView::isToastAnimating() const
{
    return m_toastMotion->state() == QAbstractAnimation::Running;
}

void MainVoiceStudioView::showToast()
{
    const std::optional<QString> &message = m_viewModel.toastMessage();
    const bool wanted = message.has_value();
    // A banner already sliding out counts as not shown, because its end value is 0, so a new
    // message turns it round. Before the first run the end value is unset and also reads as 0.
    const bool shown = m_toast->isVisible() && m_toastMotion->endValue().toReal() > 0.5;
    // With no message the old text stays on the banner, so it does not go blank while sliding out.
    if (wanted)
        m_toast->setMessage(*message, m_viewModel.toastIsError());
    placeToast();
    if (wanted == shown)
        return;
    // Only none ↔ some moves the banner; a newer message restyles it in place.
    m_toastMotion->stop();
    // Starts from where the banner is now: interrupted at 0.4, it goes on from 0.4 instead of
    // jumping to an end.
    m_toastMotion->setStartValue(m_toastProgress);
    m_toastMotion->setEndValue(wanted ? 1.0 : 0.0);
    if (wanted) {
        // Shown before the animation starts, since the end of the last slide-out hid it.
        m_toast->show();
        m_toast->raise();
    }
    m_toastMotion->start();
}

// Centres the banner and sets its height on screen from m_toastProgress: 0 puts it just below the
// window's bottom edge, 1 at its resting place.
void MainVoiceStudioView::placeToast()
{
    const QSize size = m_toast->sizeHint();
    const QMargins shadow = ZidiToastBanner::shadowMargins();
    const int x = (width() - size.width()) / 2;
    // The size includes the shadow, so the gap is measured from the visible edge. In a 700 pixel
    // window, a banner 60 high with 12 of shadow below rests at 700 - 22 - 60 + 12 = 630, its
    // visible bottom at 678. Halfway, y is 700 - 35 = 665.
    const int restingY = height() - toastBottomGap - size.height() + shadow.bottom();
    const int hiddenY = height();
    const int y = int(hiddenY + (restingY - hiddenY) * m_toastProgress);
    m_toast->setGeometry(x, y, size.width(), size.height());
}

void MainVoiceStudioView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ZidiGroundBackground::paint(painter, QRectF(rect()), m_palette, layoutDirection());
}

void MainVoiceStudioView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout moves the toast, so it must follow each new window size here, also in the middle
    // of a slide.
    placeToast();
}
