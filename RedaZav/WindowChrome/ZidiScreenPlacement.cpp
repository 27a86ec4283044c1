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
    y = std::min(y, lowestTop);
    return QPoint(x, y);
}

QRect tearOffBounds(const QRect &windowFrame)
{
    return windowFrame.adjusted(-4, -4, 4, 4);
}

} // namespace ZidiScreenPlacement
