/*
 * Paints a capsule-shaped button from one Look: a fill and inside border in fractions of the tint,
 * an optional dot, then label and focus ring. The Look feeds both sizing, through padding(), and
 * painting, through paintFace(), so the two must agree on where the dot goes.
 */
#include "ZidiTintedCapsule.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

namespace {

constexpr qreal kDotSide = 6;
constexpr qreal kDotSpacing = 5;

QColor faded(QColor color, qreal opacity)
{
    // Scales the colour's own alpha instead of replacing it: a tint at 0.5 faded by 0.14 ends at
    // 0.07.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

ZidiTintedCapsule::ZidiTintedCapsule(const QString &text, const QString &symbolName, const Look &look, QWidget *parent)
    : ZidiShapedButton(text, parent)
    , m_look(look)
{
    setSymbol(symbolName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZidiTintedCapsule::setLook(const Look &look)
{
    m_look = look;
    // Padding may have changed with the look, so layouts must ask for the size again; update()
    // alone would only repaint.
    updateGeometry();
    update();
}

QMarginsF ZidiTintedCapsule::padding() const
{
    QMarginsF pad = m_look.padding;
    // The dot sits in the leading padding, before the symbol.
    if (m_look.leadingDot) {
        // With the default left padding of 10 the total becomes 10 + 6 + 5 = 21; paintFace() draws
        // the dot from 10 to 16.
        if (layoutDirection() == Qt::RightToLeft)
            pad.setRight(pad.right() + kDotSide + kDotSpacing);
        else
            pad.setLeft(pad.left() + kDotSide + kDotSpacing);
    }
    return pad;
}

QColor ZidiTintedCapsule::foreground() const
{
    return m_look.foreground.isValid() ? m_look.foreground : m_look.tint;
}

void ZidiTintedCapsule::paintFace(QPainter &painter, const QRectF &face)
{
    const qreal radius = face.height() / 2;
    ZidiGlassShape::fill(painter, face, radius, faded(m_look.tint, m_look.fillOpacity));
    ZidiGlassShape::strokeInside(painter, face, radius, faded(m_look.tint, m_look.strokeOpacity));
    if (m_look.leadingDot) {
        const qreal x = layoutDirection() == Qt::RightToLeft ? face.right() - m_look.padding.right() - kDotSide
                                                             : face.left() + m_look.padding.left();
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.tint);
        painter.drawEllipse(QRectF(x, face.center().y() - kDotSide / 2, kDotSide, kDotSide));
    }
}

void ZidiTintedCapsule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the first drawing call, so face, label and focus ring dim together.
    if (isDown())
        painter.setOpacity(0.78);
    const QRectF face(rect());
    paintFace(painter, face);
    paintLabel(painter, face);
    paintFocusRing(painter, face);
}
