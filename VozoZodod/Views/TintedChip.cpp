/*
 * Draws a short text, after an optional dot, on a paler shape of the same colour. A new text asks
 * the layout for a new size, while a new colour only repaints. sizeHint and paintEvent use the
 * same padding and dot measures and must change together, or the text no longer fits its shape.
 */
#include "VozoZodod/Views/TintedChip.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr int s_dotSide = 6;
constexpr int s_dotSpacing = 4;

} // namespace

TintedChip::TintedChip(const Style &style, QWidget *parent) : QWidget(parent), m_style(style)
{
    setFont(style.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintedChip::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TintedChip::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

// With the default side padding of 8, a text 40 pixels wide needs 56, or 66 with the dot and its
// gap.
QSize TintedChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_text) + m_style.padding.left() + m_style.padding.right();
    if (m_style.dot)
        width += s_dotSide + s_dotSpacing;
    return {width, metrics.height() + m_style.padding.top() + m_style.padding.bottom()};
}

void TintedChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = rect();
    QColor fill = m_color;
    // Scales the colour's own alpha instead of replacing it: 0.8 at an opacity of 0.15 gives 0.12.
    fill.setAlphaF(static_cast<float>(m_color.alphaF() * m_style.backgroundOpacity));
    if (m_style.cornerRadius < 0)
        painter.fillPath(ZidiGlassShape::capsule(face), fill);
    else
        painter.fillPath(ZidiGlassShape::path(face, m_style.cornerRadius), fill);

    QRectF content = face.marginsRemoved(QMarginsF(m_style.padding));
    if (m_style.dot) {
        const QRectF dot(content.left(), content.center().y() - s_dotSide / 2.0, s_dotSide, s_dotSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(dot);
        content.setLeft(content.left() + s_dotSide + s_dotSpacing);
    }
    painter.setPen(m_color);
    painter.setFont(font());
    // The spare pixel keeps a text that just fits from being shortened.
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, static_cast<int>(content.width()) + 1));
}
