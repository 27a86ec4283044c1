/*
 * Draws a chevron, a text and an optional trailing text as one button, and tells the layout how
 * much room they need. The setters store the new look and ask for a repaint, and those that can
 * change the width also call updateGeometry(). Size hints and painting share trailingWidth(), so
 * the room reserved at the far end is the room the row's text gives up.
 */
#include "ZidiDisclosureRow.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>

ZidiDisclosureRow::ZidiDisclosureRow(qreal chevronSize, int spacing, const QColor &chevronColor, QWidget *parent)
    : QAbstractButton(parent)
    , m_chevronSize(chevronSize)
    , m_spacing(spacing)
    , m_chevronColor(chevronColor)
    , m_textColor(zidiQColor(ZidiGlassTokens::textSecondary))
{
    setCursor(Qt::PointingHandCursor);
    setFont(ZidiFont::system(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZidiDisclosureRow::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    // Both chevrons are painted into the same square, so the size hint stays valid and a repaint
    // is enough.
    update();
}

void ZidiDisclosureRow::setTextLook(const QFont &font, const QColor &color)
{
    setFont(font);
    m_textColor = color;
    updateGeometry();
    update();
}

void ZidiDisclosureRow::setTrailingText(const QString &text, const QFont &font)
{
    if (m_trailingText == text && m_trailingFont == font)
        return;
    m_trailingText = text;
    m_trailingFont = font;
    updateGeometry();
    update();
}

// Counts the gap before the trailing text too, so an empty text costs neither width nor spacing.
int ZidiDisclosureRow::trailingWidth() const
{
    return m_trailingText.isEmpty() ? 0 : QFontMetrics(m_trailingFont).horizontalAdvance(m_trailingText) + m_spacing;
}

QSize ZidiDisclosureRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    int height = qMax(metrics.height(), 16);
    if (!m_trailingText.isEmpty())
        height = qMax(height, QFontMetrics(m_trailingFont).height());
    return {int(m_chevronSize) + m_spacing + metrics.horizontalAdvance(text()) + trailingWidth(), height};
}

QSize ZidiDisclosureRow::minimumSizeHint() const
{
    // Leaves out the row's own text, which paintEvent() can elide; the chevron and the trailing
    // text keep their width.
    return {int(m_chevronSize) + m_spacing + trailingWidth(), sizeHint().height()};
}

void ZidiDisclosureRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    // symbol "chevron.down" / symbol "chevron.right"
    ZidiSymbolIcon::paint(painter, QRectF(0, middle - m_chevronSize / 2, m_chevronSize, m_chevronSize),
                          m_open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), m_chevronColor);
    const int trailing = trailingWidth();
    if (trailing > 0) {
        painter.setFont(m_trailingFont);
        painter.setPen(zidiQColor(ZidiGlassTokens::textSecondary));
        painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignVCenter | Qt::AlignRight, m_trailingText);
    }
    painter.setPen(m_textColor);
    painter.setFont(font());
    // With width 300, chevron 10, spacing 6 and trailing 46, the text starts at 16 and has 238 px
    // before it is elided.
    const QRectF textRect(m_chevronSize + m_spacing, 0, width() - m_chevronSize - m_spacing - trailing, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}
