/*
 * Draws a tinted shape with an optional dot and one line of text through two static functions,
 * sizeFor() and paint(), that need no widget. The widget wraps them, handing on its text, colour
 * and style, so it and a delegate's chips come out alike. Both functions must count the same
 * padding and dot, or a chip of its hinted size would cut its text.
 */
#include "ZidiTintedChip.h"

#include "RedaZav/SharedViews/ZidiDrawnLabelAccessibility.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

namespace {

constexpr int s_dotSide = 6;
constexpr int s_dotSpacing = 4;

} // namespace

ZidiTintedChip::ZidiTintedChip(const Style &style, QWidget *parent) : QWidget(parent), m_style(style)
{
    setFont(style.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ZidiDrawnLabelAccessibility::install();
}

void ZidiTintedChip::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ZidiTintedChip::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

ZidiTintedChip::Style ZidiTintedChip::shownStyle() const
{
    Style style = m_style;
    // A later setFont() on the widget thus changes measuring and drawing together, while m_style
    // keeps the font it was built with.
    style.font = font();
    return style;
}

QSize ZidiTintedChip::sizeHint() const
{
    return sizeFor(shownStyle(), m_text);
}

void ZidiTintedChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), shownStyle(), m_text, m_color);
}

QSize ZidiTintedChip::sizeFor(const Style &style, const QString &text)
{
    const QFontMetrics metrics(style.font);
    // With the default padding, 40 px of text and a dot, the width is 40 + 8 + 8 + 6 + 4 = 66.
    int width = metrics.horizontalAdvance(text) + style.padding.left() + style.padding.right();
    if (style.dot)
        width += s_dotSide + s_dotSpacing;
    return {width, metrics.height() + style.padding.top() + style.padding.bottom()};
}

void ZidiTintedChip::paint(QPainter &painter, const QRectF &face, const Style &style, const QString &text,
                           const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    // Scales the colour's own opacity: 0.5 with a background of 0.15 gives 0.075. Dot and text
    // keep the colour as given.
    fill.setAlphaF(static_cast<float>(color.alphaF() * style.backgroundOpacity));
    if (style.cornerRadius < 0)
        painter.fillPath(ZidiGlassShape::capsule(face), fill);
    else
        painter.fillPath(ZidiGlassShape::path(face, style.cornerRadius), fill);

    QRectF content = face.marginsRemoved(QMarginsF(style.padding));
    if (style.dot) {
        const QRectF dot(content.left(), content.center().y() - s_dotSide / 2.0, s_dotSide, s_dotSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
        content.setLeft(content.left() + s_dotSide + s_dotSpacing);
    }
    painter.setPen(color);
    painter.setFont(style.font);
    // The spare pixel makes up for the cut to a whole number: 40.6 becomes 40, which could elide a
    // text that just fits.
    painter.drawText(content, Qt::AlignVCenter | style.textAlignment | Qt::TextSingleLine,
                     QFontMetrics(style.font).elidedText(text, Qt::ElideRight, static_cast<int>(content.width()) + 1));
    painter.restore();
}
