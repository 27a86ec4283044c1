#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where floating windows go, in Qt's global coordinates (origin top left,
// y down). The suite describes these rules with y going up; they are turned
// the right way here, once, so the callers never flip anything themselves.
namespace ZidiScreenPlacement {

// A panel's top-left corner so that its bottom-left corner sits on the
// anchor's bottom-left corner.
QPoint anchoredOrigin(const QRect &anchor, const QSize &size);
// Centred on the available area, lifted 40 px above the exact centre, then
// kept with its bottom edge at least 24 px above the area's bottom edge.
QPoint centeredOrigin(const QRect &available, const QSize &size);
// The frame a tear-off gesture must leave: the window's frame grown by 4 px.
QRect tearOffBounds(const QRect &windowFrame);

} // namespace ZidiScreenPlacement
