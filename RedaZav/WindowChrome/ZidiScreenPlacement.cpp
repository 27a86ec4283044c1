/*
 * Stateless geometry for placing windows. liftedIntoArea() is the shared clamp: popup placement
 * and frame fitting both pass their result through it, so they treat oversized windows alike.
 */
#include "ZidiScreenPlacement.h"

#include <algorithm>

namespace ZidiScreenPlacement {

QPoint anchoredOrigin(const QRect &anchor, const QSize &size)
{
    // QRect::bottom() is the last row; the edge is one below it.
    const int anchorBottomEdge = anchor.y() + anchor.height();
    return QPoint(anchor.x(), anchorBottomEdge - size.height());
}

QPoint centeredOrigin(const QRect &available, const QSize &size)
{
    const qreal centreX = available.x() + available.width() / 2.0;
    const qreal centreY = available.y() + available.height() / 2.0;
    const int x = qRound(centreX - size.width() * 0.5);
    int y = qRound(centreY - size.height() * 0.5 - 40);
    const int lowestTop = available.y() + available.height() - 24 - size.height();
    // The limit takes effect only for a size more than 32 px taller than the area: in an area 600
    // px high from 0, a height of 640 centres at -60 and moves to -64.
    y = std::min(y, lowestTop);
    return QPoint(x, y);
}

QPoint anchoredPopupOrigin(const QRect &anchor, const QSize &size, const QRect &available, int gap)
{
    const int availableBottomEdge = available.y() + available.height();
    const int below = anchor.y() + anchor.height() + gap;
    const int above = anchor.y() - gap - size.height();
    int y = below;
    // With the area ending at 1000, an anchor from 900 to 930, a gap of 5 and a height of 200,
    // below is 935 and would end at 1135, so above, 695, is taken.
    if (below + size.height() > availableBottomEdge)
        y = above >= available.y() ? above : below;
    return liftedIntoArea(QPoint(anchor.x(), y), size, available);
}

QPoint liftedIntoArea(const QPoint &origin, const QSize &size, const QRect &available)
{
    // The max must be outermost: when the size exceeds the area the inner limit falls before the
    // area's start, and the max brings it back to that edge.
    const int x = std::max(available.x(), std::min(origin.x(), available.x() + available.width() - size.width()));
    const int y = std::max(available.y(), std::min(origin.y(), available.y() + available.height() - size.height()));
    return QPoint(x, y);
}

QRect fittedFrame(const QRect &frame, const QRect &available, const QSize &minimum)
{
    const QSize size(std::max(minimum.width(), std::min(frame.width(), available.width())),
                     std::max(minimum.height(), std::min(frame.height(), available.height())));
    return QRect(liftedIntoArea(frame.topLeft(), size, available), size);
}

QRect tearOffBounds(const QRect &windowFrame)
{
    return windowFrame.adjusted(-4, -4, 4, 4);
}

} // namespace ZidiScreenPlacement
