/*
 * Draws single shapes with a flat paint, and builds a few composite motifs from them. The
 * shorthands reduce to four primitives that fill or stroke a path or an ellipse; each saves the
 * painter, lets apply() set pen, brush and blend mode, draws, and restores. Nothing carries over
 * between calls except the pixels, so order matters only where shapes overlap.
 */
#include "ZidiFlatDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ZidiFlatDraw {

namespace {

// Erasing is destination-out with black at the paint's strength.
void apply(QPainter &painter, const ZidiFlatPaint &paint, bool fill, qreal width = 0)
{
    QColor color = paint.color;
    // The blend mode set here stays on the painter, so apply() may only be called between save()
    // and restore().
    if (paint.kind == ZidiFlatPaint::Kind::cutout) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Destination-out looks at the source's alpha alone and keeps 1 - alpha of what is there:
        // strength 0.86 leaves 14 %.
        color = QColor::fromRgbF(0, 0, 0, float(std::clamp(paint.strength, 0.0, 1.0)));
    }
    if (fill) {
        // Without this the current pen would outline the fill and enlarge the shape.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

// Straight lines through the points, not closed.
QPainterPath pathThrough(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    for (const QPointF &point : points) {
        // The first point has to be a move, or the path would start with a line from the origin.
        // An empty list gives an empty path.
        if (path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

} // namespace

void fillShape(QPainter &painter, QPainterPath path, const ZidiFlatPaint &paint)
{
    painter.save();
    apply(painter, paint, true);
    // The path is taken by value, so changing its fill rule does not touch the caller's;
    // displayFrame() strokes the same path afterwards.
    path.setFillRule(Qt::WindingFill);
    painter.drawPath(path);
    painter.restore();
}

void strokeShape(QPainter &painter, const QPainterPath &path, const ZidiFlatPaint &paint, qreal width)
{
    painter.save();
    apply(painter, paint, false, width);
    painter.drawPath(path);
    painter.restore();
}

void fillEllipse(QPainter &painter, const QRectF &rect, const ZidiFlatPaint &paint)
{
    painter.save();
    apply(painter, paint, true);
    painter.drawEllipse(rect);
    painter.restore();
}

void strokeEllipse(QPainter &painter, const QRectF &rect, const ZidiFlatPaint &paint, qreal width)
{
    painter.save();
    apply(painter, paint, false, width);
    painter.drawEllipse(rect);
    painter.restore();
}

void strokeArc(QPainter &painter, QPointF center, qreal radius, qreal startRadians, qreal endRadians,
               const ZidiFlatPaint &paint, qreal width)
{
    // Qt counts angles the other way round on a y-down surface.
    const qreal start = startRadians * 180.0 / M_PI;
    // The sweep is not normalised: an end below the start runs backwards, and an arc across 0
    // degrees needs an end above 360.
    const qreal sweep = (endRadians - startRadians) * 180.0 / M_PI;
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Both angles are negated because Qt's positive angles run anticlockwise on screen. From 180
    // to 360 degrees becomes -180 with a sweep of -180, which passes over the top. Moving to the
    // start first avoids a line from the origin.
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
    strokeShape(painter, path, paint, width);
}

QPainterPath roundedRectPath(const QRectF &rect, qreal radius)
{
    // Limits the radius so that opposite corners cannot overlap: 10 on a 24 × 4 rectangle becomes
    // 2, giving fully round ends.
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

void roundedRect(QPainter &painter, qreal x, qreal y, qreal w, qreal h, qreal radius, const ZidiFlatPaint &paint)
{
    fillShape(painter, roundedRectPath(QRectF(x, y, w, h), radius), paint);
}

void disc(QPainter &painter, qreal cx, qreal cy, qreal radius, const ZidiFlatPaint &paint)
{
    fillEllipse(painter, QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), paint);
}

void ring(QPainter &painter, qreal cx, qreal cy, qreal radius, const ZidiFlatPaint &paint, qreal width)
{
    strokeEllipse(painter, QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), paint, width);
}

void line(QPainter &painter, QPointF from, QPointF to, const ZidiFlatPaint &paint, qreal width)
{
    QPainterPath path(from);
    path.lineTo(to);
    strokeShape(painter, path, paint, width);
}

void polyline(QPainter &painter, std::initializer_list<QPointF> points, const ZidiFlatPaint &paint, qreal width)
{
    strokeShape(painter, pathThrough(points), paint, width);
}

void polygon(QPainter &painter, std::initializer_list<QPointF> points, const ZidiFlatPaint &paint)
{
    QPainterPath path = pathThrough(points);
    // Adds the edge back to the first point, so callers need not repeat it.
    path.closeSubpath();
    fillShape(painter, path, paint);
}

QPointF polar(qreal radius, qreal degrees, QPointF center)
{
    // With y down, 90 degrees lies below the centre; polar(26, 45) is about (68.4, 68.4).
    const qreal radians = degrees * M_PI / 180.0;
    return center + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

void displayFrame(QPainter &painter, const ZidiEmblemTone &tone)
{
    const QPainterPath screen = roundedRectPath(QRectF(21, 25, 58, 39), 8.5);
    fillShape(painter, screen, tone.soft());
    // The 3 unit stroke straddles the edge, so the frame reaches 1.5 units beyond the filled
    // screen.
    strokeShape(painter, screen, tone.primary(), 3);
    roundedRect(painter, 38, 70, 24, 4.6, 2.3, tone.primaryAlpha(0.82));
}

void foldedSheet(QPainter &painter, const ZidiEmblemTone &tone)
{
    QPainterPath sheet(QPointF(33, 22));
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    // The three rounded corners have a radius of 6, with control points 3.3 units along (0.55 ×
    // 6), the usual cubic approximation of a quarter circle.
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    fillShape(painter, sheet, tone.primary());

    QPainterPath fold(QPointF(56, 22));
    fold.lineTo(56, 34);
    fold.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    fold.lineTo(73, 39);
    fold.closeSubpath();
    // The fold lies inside the sheet, below its slanted edge, so in white glass it is erased out
    // of the fill just drawn and must come second.
    fillShape(painter, fold, tone.isWhiteGlass ? tone.cutout(0.55) : tone.accent());
}

void splitShield(QPainter &painter, const ZidiEmblemTone &tone)
{
    QPainterPath left(QPointF(48.7, 23));
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    fillShape(painter, left, tone.primary());

    // The left half mirrored about x = 50 (48.7 and 51.3, 27 and 73). The 2.6 unit gap is simply
    // never painted, so it shows the background in either tone.
    QPainterPath right(QPointF(51.3, 23));
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    fillShape(painter, right, tone.mid());
}

} // namespace ZidiFlatDraw
