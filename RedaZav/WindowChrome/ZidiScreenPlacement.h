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
// A popup's top-left corner beside `anchor` (global): `gap` px below it when
// the popup fits there inside `available`, else `gap` px above it when it
// fits there, else as far down as keeps it inside `available`; its left edge
// on the anchor's, moved left as far as it must to stay inside, never past
// the area's left edge.
QPoint anchoredPopupOrigin(const QRect &anchor, const QSize &size, const QRect &available, int gap);
// A shown popup that changed size: its top-left corner moved up (and left)
// only as far as keeps the whole frame inside `available`, never above (or
// left of) the area's top (left) edge.
QPoint liftedIntoArea(const QPoint &origin, const QSize &size, const QRect &available);
// A window's frame put back on a screen: its size kept where it fits in
// `available`, else shrunk to the area but never below `minimum`; then moved
// as little as keeps it inside (liftedIntoArea). A frame that is still
// larger than the area sits at the area's top-left corner, so its title bar
// and the start of its header stay in reach.
QRect fittedFrame(const QRect &frame, const QRect &available, const QSize &minimum);
// The frame a tear-off gesture must leave: the window's frame grown by 4 px.
QRect tearOffBounds(const QRect &windowFrame);

} // namespace ZidiScreenPlacement
