#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The one outline of every glass surface: a rounded rectangle with
// continuous corners (the curve eases into the straight edges over about
// 1.5 times the radius instead of meeting them as a circular arc), and the
// border drawn as a 1-pixel line inside that outline, so a border never
// grows the shape.
namespace ZidiGlassShape {

// A radius of half the shorter side or more gives a capsule.
QPainterPath path(const QRectF &rect, qreal cornerRadius);
QPainterPath capsule(const QRectF &rect);

// Fills the shape (antialiased, winding rule).
void fill(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color);
// Strokes the shape's inside edge: the outline of the rectangle inset by half
// the line width, radius reduced by the same.
void strokeInside(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color,
                  qreal lineWidth = 1.0);

} // namespace ZidiGlassShape
