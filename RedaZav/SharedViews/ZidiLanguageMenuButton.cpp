/*
 * Draws a capsule with a globe and a language code, and opens a menu of language choices. A chosen
 * row runs through the shared picker state, which carries the choice out and calls back to emit
 * languageSelected. The button does not change m_language by itself at that point, so its code
 * stays the same until setLanguage() is called. One QMenu lives as long as the button, and its
 * rows are rebuilt in place.
 */
#include "ZidiLanguageMenuButton.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiLanguagePickerState_p.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {

// Only sizeHint() adds the paddings; paintEvent() centres the content, so they show up as the room
// left around it.
constexpr qreal s_horizontalPadding = 8;
constexpr qreal s_verticalPadding = 4;
constexpr qreal s_spacing = 4;

} // namespace

ZidiLanguageMenuButton::ZidiLanguageMenuButton(ZidiLanguage language, QWidget *parent)
    : QToolButton(parent)
    , m_language(language)
    , m_state(std::make_unique<ZidiLanguagePickerState>())
{
    setFont(ZidiFont::system(11, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(this);
    setMenu(menu);
    // setLanguage() leaves the menu's rows as they are, so this rebuild is what brings them to the
    // new language.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        m_state->syncFromDefaults();
        rebuildMenu();
    });
    setLanguage(language);
    rebuildMenu();
}

// Defined here because the unique_ptr needs the complete ZidiLanguagePickerState to delete it, and
// the header only declares that class.
ZidiLanguageMenuButton::~ZidiLanguageMenuButton() = default;

void ZidiLanguageMenuButton::setLanguage(ZidiLanguage language)
{
    m_language = language;
    setToolTip(zidiText(QStringLiteral("Language"), QStringLiteral("Dil"), language));
    setAccessibleName(toolTip() + u' ' + language.shortCode());
    // Short codes can differ in width, so the layout has to ask sizeHint() again.
    updateGeometry();
    update();
}

bool ZidiLanguageMenuButton::isFollowingSystem() const
{
    return m_state->isFollowingSystem();
}

void ZidiLanguageMenuButton::rebuildMenu()
{
    QMenu *choices = menu();
    // Deletes the old rows, which the menu owns, and their connections with them, so handlers do
    // not pile up.
    choices->clear();
    // Captured by copy in each handler below, because the handlers outlive this call.
    const auto report = [this](ZidiLanguage chosen) { Q_EMIT languageSelected(chosen); };
    QAction *system = choices->addAction(ZidiLanguagePickerState::systemRowText(m_language));
    system->setCheckable(true);
    system->setChecked(m_state->isFollowingSystem());
    connect(system, &QAction::triggered, this, [this, report] { m_state->chooseSystem(report); });
    choices->addSeparator();
    for (const ZidiLanguage language : ZidiLanguage::sortedCases()) {
        QAction *row = choices->addAction(language.displayName());
        row->setCheckable(true);
        // While the system is followed only the system row is checked, even if m_language has a
        // row of its own.
        row->setChecked(!m_state->isFollowingSystem() && language == m_language);
        connect(row, &QAction::triggered, this, [this, language, report] { m_state->chooseLanguage(language, report); });
    }
}

QSize ZidiLanguageMenuButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The globe is a square as high as the font's ascent, rounded up: 10.2 gives 11. paintEvent()
    // repeats this sum, so change both together.
    const qreal icon = std::ceil(metrics.ascent());
    const qreal width = s_horizontalPadding * 2 + icon + s_spacing + metrics.horizontalAdvance(m_language.shortCode());
    const qreal height = s_verticalPadding * 2 + std::max(icon, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ZidiLanguageMenuButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    // Rebuilds only if the stored preference no longer agrees with the state.
    if (m_state->syncFromDefaults())
        rebuildMenu();
}

void ZidiLanguageMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    ZidiGlassShape::fill(painter, face, face.height() / 2, zidiQColor(ZidiGlassTokens::surface2));
    ZidiGlassShape::strokeInside(painter, face, face.height() / 2, zidiQColor(ZidiGlassTokens::borderSubtle));
    // A second layer over the fill and border marks the button as held.
    if (isDown())
        ZidiGlassShape::fill(painter, face, face.height() / 2, zidiQColor(ZidiGlassTokens::surface1));

    const QFontMetricsF metrics(font());
    const qreal icon = std::ceil(metrics.ascent());
    const QString code = m_language.shortCode();
    const qreal content = icon + s_spacing + metrics.horizontalAdvance(code);
    // Globe, gap and code are centred as one group: content 40 wide in a face 56 wide starts at 28
    // - 20 = 8. The globe stays left of the code in either layout direction.
    const qreal x = face.center().x() - content / 2;
    const QColor color = zidiQColor(ZidiGlassTokens::textPrimary);
    ZidiSymbolIcon::paint(painter, QRectF(x, face.center().y() - icon / 2, icon, icon), u"globe", color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(x + icon + s_spacing, face.top(), content - icon - s_spacing, face.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, code);
}
