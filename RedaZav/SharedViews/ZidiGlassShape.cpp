#include "ZidiGlassShape.h"

#include <QPainter>

#include <algorithm>

namespace {

// How far along each edge a continuous corner reaches, per unit of radius,
// and where its control points sit (share of that reach from the corner):
// chosen so the corner's middle lies where a circular corner's would.
constexpr qreal s_reach = 1.528;
constexpr qreal s_control = 0.178;

} // namespace

namespace ZidiGlassShape {

QPainterPath path(const QRectF &rect, qreal cornerRadius)
{
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    const qreal shorter = std::min(rect.width(), rect.height());
    const qreal radius = std::clamp(cornerRadius, 0.0, shorter / 2);
    if (radius <= 0) {
        shape.addRect(rect);
        return shape;
    }
    const qreal reach = radius * s_reach;
    if (reach > shorter / 2) {
        // No room for the eased corner: it becomes the circular one (a
        // capsule at half the shorter side).
        shape.addRoundedRect(rect, radius, radius);
        return shape;
    }
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const qreal c = reach * s_control;
    shape.moveTo(l + reach, t);
    shape.lineTo(r - reach, t);
    shape.cubicTo(r - c, t, r, t + c, r, t + reach);
    shape.lineTo(r, b - reach);
    shape.cubicTo(r, b - c, r - c, b, r - reach, b);
    shape.lineTo(l + reach, b);
    shape.cubicTo(l + c, b, l, b - c, l, b - reach);
    shape.lineTo(l, t + reach);
    shape.cubicTo(l, t + c, l + c, t, l + reach, t);
    shape.closeSubpath();
    return shape;
}

QPainterPath capsule(const QRectF &rect)
{
    return path(rect, std::min(rect.width(), rect.height()) / 2);
}

void fill(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(rect, cornerRadius), color);
    painter.restore();
}

void strokeInside(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(rect.adjusted(half, half, -half, -half), std::max(0.0, cornerRadius - half)));
    painter.restore();
}

} // namespace ZidiGlassShape
