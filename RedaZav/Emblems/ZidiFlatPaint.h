#pragma once

#include <QColor>

// What one emblem shape is painted with: a colour, or an erase of what lies
// beneath it with a strength from 0 to 1.
struct ZidiFlatPaint
{
    enum class Kind { color, cutout };

    static ZidiFlatPaint ofColor(const QColor &color) { return {Kind::color, color, 0}; }
    static ZidiFlatPaint ofCutout(qreal strength) { return {Kind::cutout, QColor(), strength}; }

    Kind kind = Kind::color;
    QColor color;
    qreal strength = 0;
};
