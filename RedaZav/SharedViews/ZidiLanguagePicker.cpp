/*
 * Offers the language choices in a combo box beside a label that can be hidden. Each language row
 * carries its raw value as item data and the system row a fixed tag; selecting and choosing go by
 * these tags, not by row numbers. fill() rebuilds the rows and ends in selectCurrent(), while
 * choose() passes the user's pick to the shared state, which calls back to emit languageSelected.
 */
#include "ZidiLanguagePicker.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiLanguagePickerState_p.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {

constexpr int s_minimumWidth = 190;
constexpr int s_maximumWidth = 260;
// Item data of the system row; language rows hold their code.
const QString s_systemTag = QStringLiteral("system");

} // namespace

// m_title is declared before m_label, so the fallback title is ready when the label is built from
// it. The title is settled here: setLanguage() refills the rows but does not translate it.
ZidiLanguagePicker::ZidiLanguagePicker(const QString &title, ZidiLanguage language, bool showTitle, QWidget *parent)
    : QWidget(parent)
    , m_title(title.isEmpty() ? zidiText(QStringLiteral("Language"), QStringLiteral("Dil"), language) : title)
    , m_language(language)
    , m_state(std::make_unique<ZidiLanguagePickerState>())
    , m_label(new QLabel(m_title, this))
    , m_combo(new QComboBox(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label->setTextFormat(Qt::PlainText);
    // The suite's windows are dark glass: the title reads in their text colour.
    QPalette colors = m_label->palette();
    colors.setColor(QPalette::WindowText, zidiQColor(ZidiGlassTokens::textPrimary));
    m_label->setPalette(colors);
    m_label->setBuddy(m_combo);
    row->addWidget(m_label);
    row->addWidget(m_combo, 1);
    m_label->setVisible(showTitle);
    if (!showTitle) {
        m_combo->setMinimumWidth(s_minimumWidth);
        m_combo->setMaximumWidth(s_maximumWidth);
        m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With the label hidden, screen readers still need a name for the box.
        m_combo->setAccessibleName(m_title);
    }
    // activated is the user's choice only; a refresh never runs one.
    connect(m_combo, &QComboBox::activated, this, &ZidiLanguagePicker::choose);
    fill();
}

ZidiLanguagePicker::~ZidiLanguagePicker() = default;

void ZidiLanguagePicker::setLanguage(ZidiLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    fill();
}

bool ZidiLanguagePicker::isFollowingSystem() const
{
    return m_state->isFollowingSystem();
}

void ZidiLanguagePicker::fill()
{
    // Clearing and adding rows moves the current index; code listening to comboBox() must not take
    // that for a choice.
    const QSignalBlocker blocker(m_combo);
    m_combo->clear();
    m_combo->addItem(ZidiLanguagePickerState::systemRowText(m_language), s_systemTag);
    // The divider takes up a row, so the languages start at index 2.
    m_combo->insertSeparator(1);
    for (const ZidiLanguage language : ZidiLanguage::sortedCases())
        m_combo->addItem(language.displayName(), language.rawValue());
    selectCurrent();
}

void ZidiLanguagePicker::selectCurrent()
{
    const QSignalBlocker blocker(m_combo);
    const QString tag = m_state->isFollowingSystem() ? s_systemTag : m_language.rawValue();
    // A tag that no row carries gives -1, which leaves nothing selected.
    m_combo->setCurrentIndex(m_combo->findData(tag));
}

void ZidiLanguagePicker::choose(int index)
{
    // Copied before anything is reported: a host that calls setLanguage() in its slot refills the
    // box while this method is still running.
    const QString tag = m_combo->itemData(index).toString();
    const auto report = [this](ZidiLanguage chosen) { Q_EMIT languageSelected(chosen); };
    if (tag == s_systemTag) {
        m_state->chooseSystem(report);
    } else if (const std::optional<ZidiLanguage> language = ZidiLanguage::fromRawValue(tag)) {
        m_state->chooseLanguage(*language, report);
    }
    // The box already shows the clicked row. This brings it back in line with the state and
    // m_language, so if the host did not call setLanguage() for a chosen language, the old one is
    // selected again.
    selectCurrent();
}

void ZidiLanguagePicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The system's language may have changed while hidden: its name too.
    m_state->syncFromDefaults();
    fill();
}
