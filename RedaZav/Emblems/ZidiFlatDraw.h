#pragma once

#include "RedaZav/Emblems/ZidiEmblemTone.h"
#include "RedaZav/Emblems/ZidiFlatPaint.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <initializer_list>

class QPainter;

// The drawing vocabulary of emblems, in the 100 × 100 design space (y down).
// Each operation draws one shape in a saved painter state, so colour, blend
// mode, width, caps and joins never leak into the next shape. Strokes have
// round caps and joins; fills use the non-zero winding rule.
namespace ZidiFlatDraw {

void fillShape(QPainter &painter, QPainterPath path, const ZidiFlatPaint &paint);
void strokeShape(QPainter &painter, const QPainterPath &path, const ZidiFlatPaint &paint, qreal width);
void fillEllipse(QPainter &painter, const QRectF &rect, const ZidiFlatPaint &paint);
void strokeEllipse(QPainter &painter, const QRectF &rect, const ZidiFlatPaint &paint, qreal width);
// An arc about `center` from `startRadians` to `endRadians` through
// increasing angles, where angle θ lies at centre + r·(cos θ, sin θ).
void strokeArc(QPainter &painter, QPointF center, qreal radius, qreal startRadians, qreal endRadians,
               const ZidiFlatPaint &paint, qreal width);
// The corner radius is at most half the shorter side; 0 gives a rectangle.
QPainterPath roundedRectPath(const QRectF &rect, qreal radius);

// Shorthands the drawings are written in.
void roundedRect(QPainter &painter, qreal x, qreal y, qreal w, qreal h, qreal radius, const ZidiFlatPaint &paint);
void disc(QPainter &painter, qreal cx, qreal cy, qreal radius, const ZidiFlatPaint &paint);
void ring(QPainter &painter, qreal cx, qreal cy, qreal radius, const ZidiFlatPaint &paint, qreal width);
void line(QPainter &painter, QPointF from, QPointF to, const ZidiFlatPaint &paint, qreal width);
void polyline(QPainter &painter, std::initializer_list<QPointF> points, const ZidiFlatPaint &paint, qreal width);
void polygon(QPainter &painter, std::initializer_list<QPointF> points, const ZidiFlatPaint &paint);
// The point at `degrees` on the circle of `radius` about (50, 50).
QPointF polar(qreal radius, qreal degrees, QPointF center = QPointF(50, 50));

// A monitor with its stand.
void displayFrame(QPainter &painter, const ZidiEmblemTone &tone);
// A page with a dog-eared top right corner.
void foldedSheet(QPainter &painter, const ZidiEmblemTone &tone);
// A shield in two halves with a gap between them.
void splitShield(QPainter &painter, const ZidiEmblemTone &tone);

} // namespace ZidiFlatDraw
