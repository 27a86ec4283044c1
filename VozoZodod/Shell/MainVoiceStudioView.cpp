/*
 * Builds a fixed column of title, tagline, tab buttons and status line, then keeps its texts in
 * step with the view model. Control runs in a circle: a tab click only writes the selected tab to
 * the model, and the model's change signal leads to refresh(), which marks the active button.
 * refresh() rereads everything it shows, so it can run at any time and in any order of signals.
 * The view model is held by reference and must outlive the view.
 */
#include "VozoZodod/Shell/MainVoiceStudioView.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

struct TabText
{
    VoiceStudioTab tab;
    const char *en;
    const char *tr;
};

// The order here is the order on screen. refresh() pairs entry i with button i of m_tabs, so the
// buttons must be created by walking this same table. The literals hold UTF-8 and are decoded with
// fromUtf8().
constexpr TabText tabTexts[] = {
    {VoiceStudioTab::dictation, "Dictation & History", "Dikte & Geçmiş"},
    {VoiceStudioTab::meetings, "Meeting Notes", "Toplantı Stüdyosu"},
    {VoiceStudioTab::dictionaryEngine, "Dictionary & Engine", "Sözlük & Motor"},
    {VoiceStudioTab::versionLogs, "Version & Logs", "Sürüm & Loglar"},
};

QLabel *textLabel(const QFont &font, const ZidiRgba &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps a label from reading markup into a string that happens to contain tags.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, zidiQColor(color));
    label->setPalette(palette);
    return label;
}

} // namespace

MainVoiceStudioView::MainVoiceStudioView(VoiceStudioViewModel &viewModel, ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *ground = new ZidiGroundBackground(palette, this);
    outer->addWidget(ground);
    auto *column = new QVBoxLayout(ground);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(10);

    auto *title = textLabel(ZidiFont::system(26, QFont::Bold), ZidiGlassTokens::textPrimary, ground);
    title->setText(QStringLiteral("VozoZodod"));
    column->addWidget(title);
    // The tagline, the tab buttons and the status line start without text; the refresh() at the
    // end of the constructor fills them.
    m_tagline = textLabel(ZidiFont::style(ZidiFont::TextStyle::callout), ZidiGlassTokens::textSecondary, ground);
    column->addWidget(m_tagline);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(8);
    for (const TabText &text : tabTexts) {
        auto *button = new ZidiGlassButton(QString(), ground);
        // A copy for the lambda to capture by value, since the click comes long after the loop has
        // ended.
        const VoiceStudioTab tab = text.tab;
        connect(button, &ZidiGlassButton::clicked, this, [this, tab] { m_viewModel.setSelectedTab(tab); });
        tabRow->addWidget(button);
        m_tabs.append(button);
    }
    tabRow->addStretch();
    column->addSpacing(8);
    column->addLayout(tabRow);
    column->addSpacing(8);
    m_status = textLabel(ZidiFont::style(ZidiFont::TextStyle::body), ZidiGlassTokens::textPrimary, ground);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    // Takes up the spare height, so the rows stay at the top when the window grows.
    column->addStretch();

    // The braced list compiles only while these signals share one member function type; a signal
    // with other parameters needs its own connect().
    for (const auto signal : {&VoiceStudioViewModel::languageChanged, &VoiceStudioViewModel::selectedTabChanged,
                              &VoiceStudioViewModel::dictationStatusChanged})
        connect(&m_viewModel, signal, this, &MainVoiceStudioView::refresh);
    refresh();
}

void MainVoiceStudioView::refresh()
{
    const ZidiLanguage language = m_viewModel.language();
    m_tagline->setText(zidiText(QStringLiteral("100% Offline AI Dictation · Bot-Free Meeting Studio"),
                                QStringLiteral("%100 Çevrimdışı AI Dikte · Botsuz Toplantı Stüdyosu"), language));
    for (int i = 0; i < m_tabs.size(); ++i) {
        // Runs for each tab on every refresh, so a language change relabels the buttons in place
        // without rebuilding them. For i = 1 in English the text is "Meeting Notes".
        m_tabs[i]->setText(zidiText(QString::fromUtf8(tabTexts[i].en), QString::fromUtf8(tabTexts[i].tr), language));
        m_tabs[i]->setActive(tabTexts[i].tab == m_viewModel.selectedTab());
    }
    m_status->setText(m_viewModel.dictationStatus().label(language));
}
