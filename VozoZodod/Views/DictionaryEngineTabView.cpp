/*
 * Builds one settings tab as four cards in a scroll area: the transcription engine, AI polish, the
 * dictionary, and voice detection with startup options. The view model holds the state. Most
 * controls send an edit to writeSettings, which copies the settings, changes one field, stores and
 * saves, while the refresh functions copy the view model's state back into the widgets when its
 * signals arrive. The builders create widgets mostly without text, and retranslate fills in the
 * words, so building has to come before any refresh. A refresh that sets a control whose signal
 * would write blocks that signal first, otherwise showing a value would also save it.
 */
#include "VozoZodod/Views/DictionaryEngineTabView.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/LazyRowColumn.h"
#include "VozoZodod/Views/StudioWidgets.h"
#include "VozoZodod/Views/SurfacePanel.h"
#include "VozoZodod/Views/SymbolLabel.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/Permissions/ZidiLaunchAtLogin.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

using Style = ZidiFont::TextStyle;

// Whole decibels, used twice: as the slider's range in buildBehaviorCard and as the clamp in
// refreshSettings. Both have to use the same pair, or the clamp would let through values the
// slider cannot show.
constexpr int s_thresholdMinimum = -60;
constexpr int s_thresholdMaximum = -20;

// Hands back the layout the card already owns, with only the spacing changed. Callers add to it
// and must not give the card a second layout.
QVBoxLayout *cardColumn(ZidiGlassCard *card, int spacing)
{
    card->contentLayout()->setSpacing(spacing);
    return card->contentLayout();
}

// The layout has no parent yet. It gets its owner when the caller passes it to addLayout or
// setLayout, so each row made here has to end up in one of the two.
QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    // Matters for a row that becomes a widget's own layout, as in m_notFoundRow: there Qt would
    // otherwise take the margins from the style and indent the row against its neighbours.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The box comes back without text. retranslate names those that need translating; the object name
// stays the same in both languages.
QCheckBox *checkBox(const QString &objectName, QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(objectName);
    box->setFont(ZidiFont::style(Style::caption));
    return box;
}

// Spaces and tabs: the whitespace that is not a line break.
bool isBlankIgnoringLineBreaks(const QString &text)
{
    // An empty text gives true, because all_of holds for an empty range, so empty counts as blank.
    // A no-break space is a space separator and is blank too, while a line feed is neither case
    // and makes the text count as filled.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
}

} // namespace

// The view model has to outlive this tab: the connections and the AI card's callbacks keep using
// it by address. The order in the body is fixed: cards first, since the slots and refreshes use
// the widgets they create, then the connections, then one fill by hand, because no signal has
// arrived yet to bring in the current state.
DictionaryEngineTabView::DictionaryEngineTabView(VoiceStudioViewModel &viewModel, StudioStores stores,
                                                 ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_stores(stores), m_palette(palette)
{
    StudioWidgets::applyControlColors(this, zidiQColor(m_palette.accentColor()));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The cards are made without a parent. Adding them to this layout, which is already installed
    // on content, gives them their owner.
    column->addWidget(buildEngineCard());
    column->addWidget(buildAIPolishCard());
    column->addWidget(buildDictionaryCard());
    column->addWidget(buildBehaviorCard());
    // Takes up the spare height, so in a tall window the cards stay at the top instead of being
    // spread apart.
    column->addStretch();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(StudioWidgets::transparentScrollArea(content, this));

    // The dictionary is refreshed as well because its title and the delete button in each row are
    // worded while they are built, outside retranslate. The AI card words itself and only needs to
    // be told the language.
    connect(&m_viewModel, &VoiceStudioViewModel::languageChanged, this, [this] {
        retranslate();
        refreshDictionary();
        m_aiCard->setLanguageOverride(m_viewModel.language());
    });
    connect(&m_viewModel, &VoiceStudioViewModel::settingsChanged, this, &DictionaryEngineTabView::refreshSettings);
    connect(&m_viewModel, &VoiceStudioViewModel::whisperStatusChanged, this,
            &DictionaryEngineTabView::refreshWhisperStatus);
    connect(&m_viewModel, &VoiceStudioViewModel::dictionaryChanged, this, &DictionaryEngineTabView::refreshDictionary);

    // Both dictionary fields start out empty and have sent no textChanged, so refreshAddButton has
    // to be called here for Add to start disabled.
    retranslate();
    refreshSettings();
    refreshWhisperStatus();
    refreshDictionary();
    refreshAddButton();
}

DictionaryEngineTabView::~DictionaryEngineTabView() = default;

// The position in this list is a contract: combo row i stands for entry i. buildBehaviorCard adds
// the rows in this order, refreshSettings looks up the row by value, and retranslate words row 0
// as the manual choice. Keep 0.0 first; a new duration can go anywhere after it.
const QList<double> &DictionaryEngineTabView::timeoutOptions()
{
    static const QList<double> options{0.0, 2.0, 3.0, 5.0};
    return options;
}

// Cuts the fraction off towards zero, while the slider position is rounded to the nearest step. A
// stored -42.7 therefore reads -42 in the label and puts the slider at -43. The input can be any
// float, including infinities and NaN, since a stored value is not limited to the slider's range.
qint64 DictionaryEngineTabView::thresholdLabelValue(float thresholdDb)
{
    // Truncating leaves NaN and the infinities as they are, so the checks below still see them.
    // They have to come before the cast, because converting a double that does not fit into an
    // integer is undefined in C++.
    const double value = std::trunc(static_cast<double>(thresholdDb));
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly less, unlike the upper check: -2^63 itself is a valid qint64 and goes through the
    // cast, while +2^63 is one past the largest. Negative infinity ends here as the minimum.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// Both sides need some content. "kubernetis" with "Kubernetes" passes; "kubernetis" with an empty
// replacement does not, so a rule that only deletes a phrase cannot be entered through this form.
bool DictionaryEngineTabView::canAddRule(const QString &spoken, const QString &replacement)
{
    return !isBlankIgnoringLineBreaks(spoken) && !isBlankIgnoringLineBreaks(replacement);
}

// ---- Cards ----------------------------------------------------------------

QWidget *DictionaryEngineTabView::buildEngineCard()
{
    const QColor accent = zidiQColor(m_palette.accentColor());
    // Created without a parent; the constructor's column adopts the returned card. The widgets
    // below already have the card as parent, so they go with it wherever it is placed.
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = cardColumn(card, 12);

    m_engineTitle = new SymbolLabel(QStringLiteral("cpu.fill"), ZidiFont::style(Style::headline), accent, card); // symbol
    column->addWidget(m_engineTitle);

    auto *picker = row(12);
    m_engineLabel = zidiTextLabel(QString(), ZidiFont::style(Style::body),
                                  zidiQColor(ZidiGlassTokens::textPrimary), card);
    picker->addWidget(m_engineLabel, 0, Qt::AlignTop);
    auto *options = new QVBoxLayout;
    options->setSpacing(4);
    // The group only ties the buttons together and draws nothing, so it belongs to the tab and not
    // to the card. Being exclusive, it unticks the old option itself when another is ticked.
    m_engineGroup = new QButtonGroup(this);
    m_engineGroup->setExclusive(true);
    // One radio button per row of the enum table, with the enum value as its group id, which is
    // how refreshSettings finds it. retranslate instead names the options by their position in
    // m_engineOptions, so the table rows have to follow the enum values from 0 upwards.
    for (const auto &engineRow : ZidiEnumTable::TableOf<TranscriptionEngineKind>::rows) {
        auto *option = new QRadioButton(card);
        option->setObjectName(QStringLiteral("engineOption.") + QString::fromLatin1(engineRow.rawValue));
        // The style rings a radio in the window colour darkened, which on this
        // dark card hides an unselected option: a light window colour gives
        // it a ring that reads.
        QPalette ring = option->palette();
        ring.setColor(QPalette::Window, QColor(Qt::white));
        option->setPalette(ring);
        m_engineGroup->addButton(option, static_cast<int>(engineRow.kind));
        options->addWidget(option);
        m_engineOptions.append(option);
    }
    // Changing the engine sends this signal twice, once for the option that goes off and once for
    // the one that comes on. Only the second carries the new choice, so the check keeps the old
    // engine from being written.
    connect(m_engineGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            writeSettings([id](VoiceSettings &s) { s.preferredEngine = static_cast<TranscriptionEngineKind>(id); });
    });
    picker->addLayout(options);
    picker->addStretch();
    column->addLayout(picker);
    column->addWidget(StudioWidgets::divider(card));

    auto *whisper = new QVBoxLayout;
    whisper->setSpacing(8);
    auto *statusRow = row(8);
    m_whisperTitle = zidiTextLabel(QString(), ZidiFont::style(Style::subheadline, QFont::DemiBold),
                                   zidiQColor(ZidiGlassTokens::textPrimary), card);
    statusRow->addWidget(m_whisperTitle);
    statusRow->addStretch();
    ZidiTintedChip::Style pill;
    pill.font = ZidiFont::style(Style::caption2, QFont::DemiBold);
    pill.dot = true;
    m_statusPill = new ZidiTintedChip(pill, card);
    m_statusPill->setObjectName(QStringLiteral("whisperStatusPill"));
    statusRow->addWidget(m_statusPill);
    whisper->addLayout(statusRow);

    // Cut in the middle when space is short, so both the start of the path and the file name at
    // its end stay readable.
    m_toolPath = new ElidedLabel(Qt::ElideMiddle, card);
    m_toolPath->setObjectName(QStringLiteral("toolPath"));
    m_toolPath->setFont(ZidiFont::monospacedStyle(Style::caption, QFont::Normal));
    zidiSetTextColor(m_toolPath, zidiQColor(ZidiGlassTokens::success));
    whisper->addWidget(m_toolPath);

    // A widget around the row, not just a layout, so that refreshWhisperStatus can hide the text,
    // the hint and the Copy button with one call.
    m_notFoundRow = new QWidget(card);
    m_notFoundRow->setObjectName(QStringLiteral("notFoundRow"));
    auto *notFound = row(8);
    m_notFoundRow->setLayout(notFound);
    m_notFoundText = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                   zidiQColor(ZidiGlassTokens::textSecondary), m_notFoundRow);
    notFound->addWidget(m_notFoundText);
    ZidiTintedChip::Style chip;
    chip.font = ZidiFont::monospacedStyle(Style::caption, QFont::Bold);
    chip.cornerRadius = 6;
    chip.backgroundOpacity = 0.16;
    m_installHint = new ZidiTintedChip(chip, m_notFoundRow);
    m_installHint->setObjectName(QStringLiteral("installHint"));
    m_installHint->setColor(accent);
    notFound->addWidget(m_installHint);
    m_copyHint = new ZidiGlassButton(QString(), m_notFoundRow);
    m_copyHint->setObjectName(QStringLiteral("copyInstallHint"));
    connect(m_copyHint, &ZidiGlassButton::clicked, this, &DictionaryEngineTabView::copyInstallHint);
    notFound->addWidget(m_copyHint);
    notFound->addStretch();
    whisper->addWidget(m_notFoundRow);

    auto *modelRow = row(8);
    m_modelPath = new QLineEdit(card);
    m_modelPath->setObjectName(QStringLiteral("modelPath"));
    zidiGlassInputField(m_modelPath, 7, 9, 5);
    // textEdited comes from the user's typing and not from setText, so a path put in by
    // refreshSettings is not written back. Each keystroke stores and saves. Capturing the path by
    // reference works because writeSettings runs the change before it returns.
    connect(m_modelPath, &QLineEdit::textEdited, this, [this](const QString &path) {
        writeSettings([&path](VoiceSettings &s) { s.whisperModelPath = path; });
    });
    modelRow->addWidget(m_modelPath, 1);
    m_browse = new ZidiGlassButton(QString(), card);
    m_browse->setObjectName(QStringLiteral("browseModel"));
    connect(m_browse, &ZidiGlassButton::clicked, this, &DictionaryEngineTabView::browseForModel);
    modelRow->addWidget(m_browse);
    m_refresh = new ZidiGlassButton(QString(), card);
    m_refresh->setObjectName(QStringLiteral("refreshWhisper"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise")); // symbol
    // Goes straight to the view model; nothing on this tab changes until whisperStatusChanged
    // calls refreshWhisperStatus.
    connect(m_refresh, &ZidiGlassButton::clicked, &m_viewModel, &VoiceStudioViewModel::refreshWhisperStatus);
    modelRow->addWidget(m_refresh);
    whisper->addLayout(modelRow);
    column->addLayout(whisper);
    return card;
}

QWidget *DictionaryEngineTabView::buildAIPolishCard()
{
    // The polish switch's card and the AI settings card below it, no frame of its own.
    auto *stack = new QWidget;
    auto *stackColumn = new QVBoxLayout(stack);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    stackColumn->setSpacing(14);
    auto *card = new ZidiGlassCard(16, 14, stack);
    QVBoxLayout *column = cardColumn(card, 10);
    auto *header = row(8);
    m_aiTitle = new SymbolLabel(QStringLiteral("sparkles"), ZidiFont::style(Style::headline), // symbol
                                zidiQColor(m_palette.accentColor()), card);
    header->addWidget(m_aiTitle);
    header->addStretch();
    m_aiPolish = checkBox(QStringLiteral("enableAIPolish"), card);
    // toggled also fires when code sets the box, unlike clicked. That is why refreshSettings
    // blocks this box before it ticks it.
    connect(m_aiPolish, &QCheckBox::toggled, this,
            [this](bool on) { writeSettings([on](VoiceSettings &s) { s.enableAIPolish = on; }); });
    header->addWidget(m_aiPolish);
    column->addLayout(header);
    m_aiExplanation = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                    zidiQColor(ZidiGlassTokens::textSecondary), card);
    m_aiExplanation->setWordWrap(true);
    column->addWidget(m_aiExplanation);
    stackColumn->addWidget(card);
    stackColumn->addWidget(buildAISettingsCard());
    return stack;
}

// Connects the shared AI card to the view model through a set of callbacks, so the card reads and
// writes its configuration and key without knowing this tab. Values the card takes only once, the
// saved-key flag and the language, are kept current separately: the flag by the connection below,
// the language by the constructor's languageChanged handler.
ZidiAIUnifiedSettingsCard *DictionaryEngineTabView::buildAISettingsCard()
{
    // The callbacks capture this pointer and not the tab, so they depend only on the view model
    // being alive.
    VoiceStudioViewModel *model = &m_viewModel;
    ZidiAIUnifiedSettingsCard::Host host;
    host.config = [model] { return model->settings().aiConfig; };
    // The view model stores and saves the configuration itself.
    host.setConfig = [model](const ZidiAIConfig &config) { model->updateAIConfig(config); };
    host.hasSavedAPIKey = m_viewModel.hasStoredAPIKey();
    host.onSaveAPIKey = [model](const QString &key) { return model->saveAPIKey(key); };
    // A blank key removes the stored one.
    host.onClearAPIKey = [model] { return model->saveAPIKey(QString()); };
    host.accentColor = zidiQColor(m_palette.accentColor());
    host.language = m_viewModel.language();
    // The last configuration the card was told about. It has to match what the card starts with,
    // or the first unrelated settings change would look like a new configuration and rebuild the
    // card.
    m_cardConfig = m_viewModel.settings().aiConfig;
    // host is moved from here and must not be read afterwards. The card has no parent until
    // buildAIPolishCard adds it to its column.
    m_aiCard = new ZidiAIUnifiedSettingsCard(std::move(host), m_stores.credits, m_stores.catalog);
    m_aiCard->setObjectName(QStringLiteral("aiSettingsCard"));
    // The card is the context object of this connection and the next, so both end with it and
    // neither can run on a deleted card.
    connect(&m_viewModel, &VoiceStudioViewModel::hasStoredAPIKeyChanged, m_aiCard,
            [this] { m_aiCard->setHasSavedAPIKey(m_viewModel.hasStoredAPIKey()); });
    connect(&m_viewModel, &VoiceStudioViewModel::settingsChanged, m_aiCard, [this] {
        // Every other settings edit (a model-path keystroke) leaves the card unbuilt.
        if (m_viewModel.settings().aiConfig == m_cardConfig)
            return;
        // Noted before the card is told, so a settingsChanged sent while the card updates finds
        // equal configurations and returns instead of starting over.
        m_cardConfig = m_viewModel.settings().aiConfig;
        m_aiCard->configDidChange();
    });
    return m_aiCard;
}

QWidget *DictionaryEngineTabView::buildDictionaryCard()
{
    const QColor accent = zidiQColor(m_palette.accentColor());
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = cardColumn(card, 12);

    auto *header = row(8);
    m_dictionaryTitle = new SymbolLabel(QStringLiteral("book.closed.fill"), ZidiFont::style(Style::headline), // symbol
                                        accent, card);
    header->addWidget(m_dictionaryTitle);
    header->addStretch();
    m_resetDictionary = new ZidiGlassButton(QString(), card);
    m_resetDictionary->setObjectName(QStringLiteral("resetDictionary"));
    // Leads to the confirmation, not directly to the reset, because resetting replaces the user's
    // own rules.
    connect(m_resetDictionary, &ZidiGlassButton::clicked, this, &DictionaryEngineTabView::confirmResetDictionary);
    header->addWidget(m_resetDictionary);
    column->addLayout(header);

    auto *addRow = row(8);
    m_newSpoken = new QLineEdit(card);
    m_newSpoken->setObjectName(QStringLiteral("newSpoken"));
    zidiGlassInputField(m_newSpoken, 7, 9, 5);
    addRow->addWidget(m_newSpoken, 1);
    auto *arrow = new QLabel(card);
    // The symbol is drawn as high as a line of the body font, so it lines up with the text beside
    // it. The pixmap is made once, for the screen scale at the time of building.
    const int arrowSide = QFontMetrics(ZidiFont::style(Style::body)).height();
    arrow->setPixmap(ZidiSymbolIcon::pixmap(u"arrow.right", arrowSide, zidiQColor(ZidiGlassTokens::textMuted), // symbol
                                            devicePixelRatioF()));
    addRow->addWidget(arrow);
    m_newReplacement = new QLineEdit(card);
    m_newReplacement->setObjectName(QStringLiteral("newReplacement"));
    zidiGlassInputField(m_newReplacement, 7, 9, 5);
    addRow->addWidget(m_newReplacement, 1);
    m_newCaseSensitive = checkBox(QStringLiteral("newCaseSensitive"), card);
    // The same in both languages, so it is set here and not in retranslate, which adds only the
    // tooltip that explains it.
    m_newCaseSensitive->setText(QStringLiteral("Aa"));
    addRow->addWidget(m_newCaseSensitive);
    m_addRule = new ZidiPrimaryButton(QString(), card);
    m_addRule->setObjectName(QStringLiteral("addRule"));
    connect(m_addRule, &ZidiPrimaryButton::clicked, this, &DictionaryEngineTabView::addRule);
    addRow->addWidget(m_addRule);
    column->addLayout(addRow);
    // Return in either field adds nothing: only the button adds a rule.
    connect(m_newSpoken, &QLineEdit::textChanged, this, &DictionaryEngineTabView::refreshAddButton);
    // Both fields report every change of their text, including the clear() in addRule, so the
    // button follows typing and emptying alike.
    connect(m_newReplacement, &QLineEdit::textChanged, this, &DictionaryEngineTabView::refreshAddButton);

    // Starts without rows; refreshDictionary supplies the count and the function that builds each
    // one.
    m_rules = new LazyRowColumn(6, card);
    m_rules->setObjectName(QStringLiteral("rules"));
    column->addWidget(m_rules);
    return card;
}

// Called through the function that refreshDictionary gives to m_rules. A row never updates itself:
// its texts, language and mark are fixed when it is built, so any change in the list or the
// language needs a new setRows.
QWidget *DictionaryEngineTabView::buildRuleRow(const DictionaryReplacement &rule)
{
    const ZidiLanguage language = m_viewModel.language();
    auto *rowWidget = new SurfacePanel(m_rules);
    auto *layout = new QHBoxLayout(rowWidget);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(10);

    auto *spoken = new ElidedLabel(Qt::ElideRight, rowWidget);
    spoken->setFont(ZidiFont::monospacedStyle(Style::caption, QFont::Normal));
    zidiSetTextColor(spoken, zidiQColor(ZidiGlassTokens::textSecondary));
    spoken->setText(rule.spokenPattern);
    // The spoken phrase keeps between 160 and 320 px, and the replacement takes the remaining
    // width through its stretch. Longer texts on either side end in an ellipsis instead of
    // widening the card.
    spoken->setMinimumWidth(160);
    spoken->setMaximumWidth(320);
    layout->addWidget(spoken);
    auto *arrow = new QLabel(rowWidget);
    const int arrowSide = QFontMetrics(ZidiFont::style(Style::caption2)).height();
    arrow->setPixmap(ZidiSymbolIcon::pixmap(u"arrow.right", arrowSide, zidiQColor(ZidiGlassTokens::textMuted), // symbol
                                            devicePixelRatioF()));
    layout->addWidget(arrow);
    auto *replacement = new ElidedLabel(Qt::ElideRight, rowWidget);
    replacement->setFont(ZidiFont::style(Style::caption, QFont::DemiBold));
    zidiSetTextColor(replacement, zidiQColor(ZidiGlassTokens::textPrimary));
    replacement->setText(rule.replacement);
    layout->addWidget(replacement, 1);
    // Only case-sensitive rules get the mark; the others leave no gap for it.
    if (rule.caseSensitive) {
        ZidiTintedChip::Style chip;
        chip.font = ZidiFont::monospacedStyle(Style::caption2, QFont::Normal);
        chip.padding = QMargins(5, 1, 5, 1);
        chip.backgroundOpacity = 0.16;
        auto *mark = new ZidiTintedChip(chip, rowWidget);
        mark->setObjectName(QStringLiteral("caseMark"));
        mark->setText(QStringLiteral("Aa"));
        mark->setColor(zidiQColor(m_palette.accentColor()));
        layout->addWidget(mark);
    }
    const int iconSide = QFontMetrics(ZidiFont::style(Style::caption)).height();
    QToolButton *remove = StudioWidgets::symbolButton(QStringLiteral("trash"), // symbol
                                                      zidiQColor(ZidiGlassTokens::danger), iconSide, rowWidget);
    remove->setObjectName(QStringLiteral("deleteRule"));
    const QString deleteText = StudioWidgets::text("Delete", "Sil", language);
    // The button shows just a symbol, so its name for screen readers has to be set separately from
    // the tooltip.
    remove->setAccessibleName(deleteText);
    remove->setToolTip(deleteText);
    // The rule captured now, so a list that changed meanwhile never shifts the target.
    connect(remove, &QToolButton::clicked, this, [this, rule] { m_viewModel.deleteDictionaryEntry(rule); });
    layout->addWidget(remove);
    return rowWidget;
}

QWidget *DictionaryEngineTabView::buildBehaviorCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = cardColumn(card, 12);
    m_behaviorTitle = new SymbolLabel(QStringLiteral("slider.horizontal.3"), ZidiFont::style(Style::headline), // symbol
                                      zidiQColor(m_palette.accentColor()), card);
    column->addWidget(m_behaviorTitle);

    auto *detection = row(12);
    m_thresholdLabel = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                     zidiQColor(ZidiGlassTokens::textSecondary), card);
    detection->addWidget(m_thresholdLabel);
    m_threshold = new QSlider(Qt::Horizontal, card);
    m_threshold->setObjectName(QStringLiteral("threshold"));
    // Has to stay ahead of the connection below. A new slider stands at 0, so this range moves it
    // to -20 and sends valueChanged; were the slot already connected, merely building the tab
    // would save -20 as the threshold.
    m_threshold->setRange(s_thresholdMinimum, s_thresholdMaximum);
    m_threshold->setSingleStep(1);
    // Clicking the groove or pressing Page Up moves by 1 dB as well; Qt's default page step of 10
    // would cross the 40 dB range in four jumps.
    m_threshold->setPageStep(1);
    m_threshold->setFixedWidth(200);
    connect(m_threshold, &QSlider::valueChanged, this, [this](int value) {
        writeSettings([value](VoiceSettings &s) { s.vadSilenceThresholdDb = static_cast<float>(value); });
    });
    detection->addWidget(m_threshold);
    m_thresholdValue = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                     zidiQColor(ZidiGlassTokens::textPrimary), card);
    m_thresholdValue->setObjectName(QStringLiteral("thresholdValue"));
    // Room kept for the number, so the controls to its right do not shift when the text gets a
    // little shorter or longer.
    m_thresholdValue->setMinimumWidth(52);
    m_thresholdValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detection->addWidget(m_thresholdValue);
    detection->addStretch();
    m_timeoutLabel = zidiTextLabel(QString(), ZidiFont::style(Style::caption),
                                   zidiQColor(ZidiGlassTokens::textSecondary), card);
    detection->addWidget(m_timeoutLabel);
    m_timeout = new QComboBox(card);
    m_timeout->setObjectName(QStringLiteral("timeout"));
    // The manual choice names the hotkey in full, wider than the design's 140.
    m_timeout->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_timeout->setMinimumWidth(140);
    // The rows are added without text; retranslate names them by index. It does not add rows, so
    // the number of choices is settled here.
    for (const double seconds : timeoutOptions())
        m_timeout->addItem(QString(), seconds);
    // activated reports a choice made by the user, not a setCurrentIndex from refreshSettings. The
    // seconds come from the list by row: row 2 gives 3.0, row 0 gives 0.0, the manual choice.
    connect(m_timeout, &QComboBox::activated, this, [this](int index) {
        const double seconds = timeoutOptions().value(index);
        writeSettings([seconds](VoiceSettings &s) { s.vadSilenceTimeoutSeconds = seconds; });
    });
    detection->addWidget(m_timeout);
    column->addLayout(detection);
    column->addWidget(StudioWidgets::divider(card));

    auto *flowHost = new QWidget(card);
    // The boxes wrap onto further lines when the card is too narrow, which the longer translated
    // labels can need. 18 and 10 are the gaps passed to the layout.
    auto *flow = new ZidiFlowLayout(18, 10, flowHost);
    flow->setContentsMargins(0, 0, 0, 0);
    m_preserveClipboard = checkBox(QStringLiteral("preserveClipboard"), flowHost);
    connect(m_preserveClipboard, &QCheckBox::toggled, this,
            [this](bool on) { writeSettings([on](VoiceSettings &s) { s.preserveClipboard = on; }); });
    m_hideDockIcon = checkBox(QStringLiteral("hideDockIcon"), flowHost);
    // The setting is stored before the callback runs, so whatever the callback reads from the view
    // model is already the new value. The callback may be unset. refreshSettings blocks this
    // signal, so a value merely being shown does not trigger it.
    connect(m_hideDockIcon, &QCheckBox::toggled, this, [this](bool on) {
        writeSettings([on](VoiceSettings &s) { s.hideDockIcon = on; });
        if (m_viewModel.onHideDockIconChanged)
            m_viewModel.onHideDockIconChanged(on);
    });
    m_startInMenuBarOnly = checkBox(QStringLiteral("startInMenuBarOnly"), flowHost);
    connect(m_startInMenuBarOnly, &QCheckBox::toggled, this,
            [this](bool on) { writeSettings([on](VoiceSettings &s) { s.startInMenuBarOnly = on; }); });
    m_launchAtLogin = checkBox(QStringLiteral("launchAtLogin"), flowHost);
    // Read from the system once, when the tab is made.
    m_launchAtLogin->setChecked(ZidiLaunchAtLogin::isEnabled());
    // Connected after the first tick is set, so showing the system's present state does not ask
    // the system to change it.
    connect(m_launchAtLogin, &QCheckBox::toggled, this, &DictionaryEngineTabView::setLaunchAtLogin);
    for (QCheckBox *box : {m_preserveClipboard, m_hideDockIcon, m_startInMenuBarOnly, m_launchAtLogin})
        flow->addWidget(box);
    column->addWidget(flowHost);
    return card;
}

// ---- Refreshes --------------------------------------------------------------

void DictionaryEngineTabView::retranslate()
{
    // Also the first fill of texts after building, so a widget created with an empty string needs
    // a line here or in one of the refreshes. It touches no settings and can run any number of
    // times.
    const ZidiLanguage language = m_viewModel.language();
    m_engineTitle->setText(StudioWidgets::text("Offline Transcription Engine", "Çevrimdışı Konuşma Motoru", language));
    m_engineLabel->setText(StudioWidgets::text("Primary Engine", "Ana Motor", language));
    // The position is taken as the enum value, which relies on the options having been added in
    // enum order.
    for (int i = 0; i < m_engineOptions.size(); ++i)
        m_engineOptions[i]->setText(displayName(static_cast<TranscriptionEngineKind>(i), language));
    m_whisperTitle->setText(StudioWidgets::text("Optional Local Whisper CLI", "Opsiyonel Yerel Whisper CLI", language));
    m_notFoundText->setText(
        StudioWidgets::text("Whisper CLI not found. Install it locally:", "Whisper CLI bulunamadı. Yerel kurulum:", language));
    m_copyHint->setText(StudioWidgets::text("Copy", "Kopyala", language));
    m_modelPath->setPlaceholderText(StudioWidgets::text("Path to ggml-*.bin model file…", "ggml-*.bin model dosya yolu…", language));
    m_browse->setText(StudioWidgets::text("Browse…", "Seç…", language));
    const QString refreshText = StudioWidgets::text("Check the Whisper Set-up Again", "Whisper Kurulumunu Yeniden Denetle", language);
    m_refresh->setAccessibleName(refreshText);
    m_refresh->setToolTip(refreshText);

    m_aiTitle->setText(StudioWidgets::text("Optional AI Polish & Meeting Summary", "Opsiyonel AI Düzenleme & Toplantı Özeti", language));
    m_aiPolish->setText(StudioWidgets::text("Enable AI Polish", "AI Düzenlemeyi Aç", language));
    m_aiExplanation->setText(
        StudioWidgets::text("When disabled or offline, VozoZodod uses its instant rule-based cleaner and extractive meeting summarizer.",
            "Kapalıyken veya çevrimdışıyken VozoZodod anlık kural tabanlı temizleyici ve yerel özetleyiciyi kullanır.",
            language));

    m_resetDictionary->setText(StudioWidgets::text("Reset Defaults", "Varsayılanları Yükle", language));
    m_newSpoken->setPlaceholderText(StudioWidgets::text("Spoken phrase (e.g. kubernetis)", "Söylenen ifade (örn. kubernetis)", language));
    m_newReplacement->setPlaceholderText(
        StudioWidgets::text("Replacement (e.g. Kubernetes)", "Doğru yazım (örn. Kubernetes)", language));
    m_newCaseSensitive->setToolTip(StudioWidgets::text("Case sensitive match", "Büyük/küçük harf duyarlı", language));
    // Taken from the tooltip set just before, so it has to come after it or it would keep the
    // previous language.
    m_newCaseSensitive->setAccessibleDescription(m_newCaseSensitive->toolTip());
    m_addRule->setText(StudioWidgets::text("Add", "Ekle", language));

    m_behaviorTitle->setText(StudioWidgets::text("Voice Detection, Injection & Startup", "Ses Algılama, Yazma & Başlangıç", language));
    m_thresholdLabel->setText(StudioWidgets::text("VAD Silence Threshold:", "VAD Sessizlik Eşiği:", language));
    m_threshold->setAccessibleName(m_thresholdLabel->text());
    m_timeoutLabel->setText(StudioWidgets::text("Auto-Stop Silence:", "Sessizlikte Bitir:", language));
    m_timeout->setAccessibleName(m_timeoutLabel->text());
    {
        // Renaming the items changes no choice, and writes nothing.
        const QSignalBlocker blocker(m_timeout);
        // The hotkey named as every text of the app names it.
        m_timeout->setItemText(0, StudioWidgets::text("Manual (", "Manuel (", language) + VozoZododHotkey::displayName()
                                      + QLatin1Char(')'));
        // Starts at 1 because row 0 has its own wording above. One decimal is always shown, with a
        // point in either language: 2.0 becomes "2.0s".
        for (int i = 1; i < timeoutOptions().size(); ++i)
            m_timeout->setItemText(i, QString::number(timeoutOptions()[i], 'f', 1) + QLatin1Char('s'));
    }
    m_preserveClipboard->setText(
        StudioWidgets::text("Preserve Clipboard on Paste Injection", "Yapıştırırken Mevcut Panoyu Koru", language));
    m_hideDockIcon->setText(
        StudioWidgets::text("Hide Taskbar Entry (Tray Only)", "Görev Çubuğu Girdisini Gizle (Sadece Sistem Tepsisi)", language));
    m_startInMenuBarOnly->setText(StudioWidgets::text("Start Minimized in Tray", "Sistem Tepsisinde Sessiz Başlat", language));
    m_launchAtLogin->setText(StudioWidgets::text("Launch at Login", "Oturum Açılışında Başlat", language));
    // The status pill is worded from the language too, but in its own function, which also runs
    // when the status changes.
    refreshWhisperStatus();
}

// Shows the current settings in the controls. Ticking a box or moving the slider from code sends
// the same signals as the user does, and those lead to writeSettings, so each blocker covers its
// set call. The blockers stop signals only; the controls still repaint. The launch-at-login box is
// left out because its state is held by the system, not in these settings.
void DictionaryEngineTabView::refreshSettings()
{
    const VoiceSettings &settings = m_viewModel.settings();
    {
        const QSignalBlocker blocker(m_engineGroup);
        // A stored engine without a button gives null here, and the options stay as they were.
        if (QAbstractButton *option = m_engineGroup->button(static_cast<int>(settings.preferredEngine)))
            option->setChecked(true);
    }
    // Setting the text moves the cursor to the end and drops the undo history, even for the same
    // text. While the user types in the middle of a path, the stored value already equals the
    // field, and this check leaves the field alone.
    if (m_modelPath->text() != settings.whisperModelPath) {
        // Only a change from elsewhere lands here; typing keeps its cursor.
        const QSignalBlocker blocker(m_modelPath);
        m_modelPath->setText(settings.whisperModelPath);
    }
    {
        const QSignalBlocker blocker(m_aiPolish);
        m_aiPolish->setChecked(settings.enableAIPolish);
    }
    {
        // A stored value outside the slider's range puts it at its end without
        // rewriting the value; NaN at the quiet end.
        const QSignalBlocker blocker(m_threshold);
        const double stored = settings.vadSilenceThresholdDb;
        // NaN is handled separately because std::clamp would return it unchanged, and rounding it
        // to an integer has no defined value.
        const double clamped = std::isnan(stored) ? double(s_thresholdMinimum)
                                                  : std::clamp(stored, double(s_thresholdMinimum),
                                                               double(s_thresholdMaximum));
        // A stored -75 puts the slider at -60, and -42.7 puts it at -43. With signals blocked the
        // setting keeps its own value until the user moves the slider.
        m_threshold->setValue(static_cast<int>(std::lround(clamped)));
    }
    // Made from the stored value, not the slider's position, so a stored -75 reads "-75 dB" while
    // the slider stands at its -60 end.
    m_thresholdValue->setText(QString::number(thresholdLabelValue(settings.vadSilenceThresholdDb))
                              + QStringLiteral(" dB"));
    {
        // An unlisted timeout shows no choice and stays stored as it is.
        const QSignalBlocker blocker(m_timeout);
        // The lookup compares exactly: 3.0 gives row 2, while 2.5 is not in the list and gives -1,
        // which leaves the combo box without a selection.
        m_timeout->setCurrentIndex(static_cast<int>(timeoutOptions().indexOf(settings.vadSilenceTimeoutSeconds)));
    }
    for (const auto &[box, value] : {std::pair{m_preserveClipboard, settings.preserveClipboard},
                                     std::pair{m_hideDockIcon, settings.hideDockIcon},
                                     std::pair{m_startInMenuBarOnly, settings.startInMenuBarOnly}}) {
        // Lives for one pass of the loop, so each box sends signals again as soon as its value is
        // set.
        const QSignalBlocker blocker(box);
        box->setChecked(value);
    }
}

// The pill follows isReady(), while the two lines below it follow the tool's path alone. Exactly
// one of those lines is set visible: the path when there is one, otherwise the install hint with
// its Copy button.
void DictionaryEngineTabView::refreshWhisperStatus()
{
    const ZidiLanguage language = m_viewModel.language();
    const WhisperEnvironmentStatus &status = m_viewModel.whisperStatus();
    const bool ready = status.isReady();
    m_statusPill->setText(ready ? StudioWidgets::text("Ready", "Hazır", language) : StudioWidgets::text("Not Configured", "Yapılandırılmadı", language));
    m_statusPill->setColor(zidiQColor(ready ? ZidiGlassTokens::success : ZidiGlassTokens::warning));
    m_toolPath->setVisible(status.binaryURL.has_value());
    m_toolPath->setText(status.binaryURL ? QStringLiteral("CLI: ") + *status.binaryURL : QString());
    m_notFoundRow->setVisible(!status.binaryURL.has_value());
    // The chip shows the short hint from the status. The full command text is only in its tooltip
    // and in what copyInstallHint copies, both made by whisperInstallCommands.
    m_installHint->setText(status.installHint);
    // The commands themselves, a hover away.
    m_installHint->setToolTip(whisperInstallCommands(m_viewModel.storage().modelsDirectory()).trimmed());
}

void DictionaryEngineTabView::refreshDictionary()
{
    // Runs for a language change as well as a changed list, since the title and the rows both hold
    // translated text. Every run replaces the row function, so rows built later come from this
    // list and not from an earlier one.
    const QList<DictionaryReplacement> &rules = m_viewModel.dictionary();
    m_dictionaryTitle->setText(StudioWidgets::text("Custom Technical Dictionary (", "Özel Teknik Sözlük (", m_viewModel.language())
                               + QString::number(rules.size()) + QLatin1Char(')'));
    // The rows hold copies: the list may change under a row that is still shown.
    m_rules->setRows(static_cast<int>(rules.size()),
                     [this, rules](int index) { return buildRuleRow(rules.at(index)); });
}

// The only check on a new rule in this tab: addRule does not repeat it, so the button has to be
// disabled whenever either field is blank.
void DictionaryEngineTabView::refreshAddButton()
{
    m_addRule->setEnabled(canAddRule(m_newSpoken->text(), m_newReplacement->text()));
}

// ---- Actions ----------------------------------------------------------------

void DictionaryEngineTabView::writeSettings(const std::function<void(VoiceSettings &)> &change)
{
    // Works on a copy of the current settings, so the fields the change does not touch keep their
    // values. The order matters: persistSettings takes no argument, so the new settings have to be
    // in the view model before it is called. The change runs right here and is not kept, which
    // lets callers capture locals by reference.
    VoiceSettings settings = m_viewModel.settings();
    change(settings);
    m_viewModel.setSettings(settings);
    m_viewModel.persistSettings();
}

void DictionaryEngineTabView::browseForModel()
{
    // A second click on Browse brings the open dialog forward instead of opening another over it.
    if (m_modelDialog) {
        m_modelDialog->raise();
        return;
    }
    // Not modal for the event loop: the Studio keeps drawing while it is open.
    auto *dialog = new QFileDialog(
        this, StudioWidgets::text("Select Whisper GGML Model (.bin)", "Whisper GGML Modeli Seç (.bin)", m_viewModel.language()));
    dialog->setObjectName(QStringLiteral("modelDialog"));
    // The dialog deletes itself when closed, so nothing here has to, and the next click builds a
    // new one in the current language.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setPalette(QPalette());
    // Sent only when a file was accepted; cancelling leaves the model path as it is. The path goes
    // through the view model and not into the field, which changes when refreshSettings runs.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString &path) { m_viewModel.useWhisperModelFile(path); });
    m_modelDialog = dialog;
    // Returns at once, unlike exec(), so the choice arrives later through the connection above.
    // Everything about the dialog has to be set up before this line.
    dialog->open();
}

QString DictionaryEngineTabView::whisperInstallCommands(const QString &modelsFolder)
{
    // The folder goes to a shell: single quotes keep every character as it is.
    QString folder = modelsFolder;
    // A single quote cannot be escaped inside single quotes, so each one closes the quoted part,
    // adds an escaped quote and opens a new part. The folder /data/it's becomes '/data/it'\''s'.
    // Inside the quotes the shell expands nothing, so a ~ in the folder would be taken literally.
    folder.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    folder = QLatin1Char('\'') + folder + QLatin1Char('\'');
    // A static build: the installed binary needs nothing from the build
    // folder. The multilingual base model also recognises Turkish. Each line
    // runs only when the one before it worked, and the whole text can be
    // pasted again after a failure: a checkout from an earlier run is
    // brought up to date instead of cloned again, the build goes on where it
    // stopped, and the download script keeps a model it already fetched.
    // One compile job per core: a bare -j starts every job at once and can
    // run a small machine out of memory.
    const QStringList commands{
        QStringLiteral("sudo apt-get install -y git cmake build-essential curl"),
        QStringLiteral("if [ -d ~/whisper.cpp/.git ]; then git -C ~/whisper.cpp pull --ff-only; "
                       "else git clone --depth 1 https://github.com/ggml-org/whisper.cpp.git ~/whisper.cpp; fi"),
        QStringLiteral("cmake -S ~/whisper.cpp -B ~/whisper.cpp/build -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF"),
        QStringLiteral("cmake --build ~/whisper.cpp/build -j \"$(nproc)\" --target whisper-cli"),
        QStringLiteral("install -D -m 755 ~/whisper.cpp/build/bin/whisper-cli ~/.local/bin/whisper-cli"),
        QStringLiteral("mkdir -p ") + folder,
        QStringLiteral("sh ~/whisper.cpp/models/download-ggml-model.sh base ") + folder,
    };
    // The && ends the chain at the first step that fails, and the backslash before each line break
    // makes the shell read all the lines as one command. The last line break is for the copied
    // text; the tooltip trims it off.
    return commands.join(QStringLiteral(" && \\\n")) + QLatin1Char('\n');
}

void DictionaryEngineTabView::copyInstallHint()
{
    // The text is made anew on each click from the present models folder, so it matches the
    // tooltip except for the final line break.
    m_viewModel.injector().copyPlainText(whisperInstallCommands(m_viewModel.storage().modelsDirectory()));
    m_viewModel.showToast(StudioWidgets::text("Install command copied.", "Kurulum komutu kopyalandı.", m_viewModel.language()), false);
}

// Passes the texts on exactly as typed, outer spaces included. The fields have to be read before
// they are cleared, and clearing them disables Add again through refreshAddButton, so a quick
// second click adds no empty rule.
void DictionaryEngineTabView::addRule()
{
    m_viewModel.addDictionaryEntry(m_newSpoken->text(), m_newReplacement->text(), m_newCaseSensitive->isChecked());
    m_newSpoken->clear();
    m_newReplacement->clear();
    // Each new rule starts out case-insensitive; the choice is not carried over from the one just
    // added.
    m_newCaseSensitive->setChecked(false);
}

void DictionaryEngineTabView::confirmResetDictionary()
{
    const ZidiLanguage language = m_viewModel.language();
    const auto count = m_viewModel.dictionary().size();
    // With no rules there is nothing to lose, so the defaults are loaded without a question.
    if (count == 0) {
        m_viewModel.resetDefaultDictionary();
        return;
    }
    // One rule gets its own sentence, as the plural would read wrongly. From two upwards the
    // number replaces %1, so 12 rules give "Replace all 12 dictionary rules…".
    const QString question =
        count == 1 ? StudioWidgets::text("Replace your dictionary rule with the default technical dictionary?",
                         "Sözlük kuralınız varsayılan teknik sözlükle değiştirilsin mi?", language)
                   : StudioWidgets::text("Replace all %1 dictionary rules with the default technical dictionary?",
                         "%1 sözlük kuralının tümü varsayılan teknik sözlükle değiştirilsin mi?", language)
                         .arg(count);
    // The reset sits in the callback that goes with the question, not after this call, so nothing
    // may be added below that expects the dictionary to be replaced already.
    StudioWidgets::confirm(this, question, StudioWidgets::text("Reset Defaults", "Varsayılanları Yükle", language), language,
                           [this] { m_viewModel.resetDefaultDictionary(); });
}

// Changes the system's own login entry and writes no settings. If turning it on is refused,
// enabled is true and the box goes back to unticked; if turning it off is refused, it is ticked
// again. Either way the box ends up showing the state from before the click.
void DictionaryEngineTabView::setLaunchAtLogin(bool enabled)
{
    // The box is already ticked when this runs: put it back when the system
    // refused, without running this again.
    if (ZidiLaunchAtLogin::setEnabled(enabled))
        return;
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(!enabled);
}
