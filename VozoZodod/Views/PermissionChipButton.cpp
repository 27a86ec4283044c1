/*
 * Draws a capsule-shaped chip of symbol and title whose colour, symbol and accessible name follow
 * one granted flag. The setters store their input and refresh what depends on it; painting reads
 * the flag back through tint() and symbolName(). sizeHint() and paintEvent() lay the chip out from
 * the same spacing constants, so a change to the arrangement in one must be matched in the other.
 */
#include "VozoZodod/Views/PermissionChipButton.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int iconSide = 12;
constexpr int iconSpacing = 5;

} // namespace

PermissionChipButton::PermissionChipButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFont(ZidiFont::style(ZidiFont::TextStyle::caption, QFont::Medium));
    // Tab reaches the chip but a click does not focus it, so clicking alone never brings on the
    // stronger focus border.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void PermissionChipButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateAccessibleName();
    updateGeometry();
}

void PermissionChipButton::setGranted(bool granted)
{
    if (granted == m_granted)
        return;
    m_granted = granted;
    updateAccessibleName();
    update();
}

void PermissionChipButton::setStateWords(const QString &granted, const QString &missing)
{
    m_grantedWord = granted;
    m_missingWord = missing;
    updateAccessibleName();
}

QColor PermissionChipButton::tint() const
{
    return zidiQColor(m_granted ? ZidiGlassTokens::success : ZidiGlassTokens::warning);
}

QString PermissionChipButton::symbolName() const
{
    static const QString grantedSymbol = QStringLiteral("checkmark.circle.fill");
    static const QString missingSymbol = QStringLiteral("exclamationmark.circle.fill");
    return m_granted ? grantedSymbol : missingSymbol;
}

void PermissionChipButton::updateAccessibleName()
{
    // Until setStateWords() has run the state is empty, and the name is the bare title without a
    // dangling colon.
    const QString state = m_granted ? m_grantedWord : m_missingWord;
    setAccessibleName(state.isEmpty() ? text() : text() + QStringLiteral(": ") + state);
    setToolTip(accessibleName());
}

QSize PermissionChipButton::sizeHint() const
{
    // A title 60 px wide in a font 15 px high gives 20 + 12 + 5 + 60 = 97 by 10 + 15 = 25.
    const QFontMetrics metrics(font());
    const int width = horizontalPadding * 2 + iconSide + iconSpacing + metrics.horizontalAdvance(text());
    const int height = verticalPadding * 2 + std::max(iconSide, metrics.height());
    return {width, height};
}

void PermissionChipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border, which is centred on its path, inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = tint();
    fill.setAlphaF(isDown() ? 0.26f : 0.14f);
    painter.fillPath(ZidiGlassShape::capsule(face), fill);
    QColor border = tint();
    border.setAlphaF(hasFocus() ? 0.9f : 0.42f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(ZidiGlassShape::capsule(face));

    const QRectF icon(horizontalPadding, (height() - iconSide) / 2.0, iconSide, iconSide);
    ZidiSymbolIcon::paint(painter, icon, symbolName(), tint());
    painter.setPen(zidiQColor(ZidiGlassTokens::textPrimary));
    painter.setFont(font());
    // At the hinted width of 97 the text starts at 27 and gets 97 - 22 - 5 - 10 = 60 px, just the
    // measured title.
    const QRectF textRect(icon.right() + iconSpacing, 0, width() - icon.right() - iconSpacing - horizontalPadding,
                          height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}
