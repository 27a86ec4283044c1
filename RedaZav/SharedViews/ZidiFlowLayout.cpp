/*
 * Wraps items into rows with one shared walk, flow(), which serves both to measure and to place.
 * The size queries feed it the hints from itemSizes() and use the total size, while setGeometry()
 * uses the frames, matching them to the items by position. Both sides must therefore skip the same
 * hidden items in the same order. Setters and changes to the item list call invalidate() so that
 * Qt asks again.
 */
#include "ZidiFlowLayout.h"

#include <QWidget>

#include <cmath>

namespace {

enum class Pass { measuring, placing };

// The one walk over the items both passes share; they differ only in where
// a row breaks.
ZidiFlowLayout::Flow flow(const QList<QSizeF> &sizes, qreal originX, qreal originY, qreal width, qreal spacing,
                          qreal lineSpacing, Pass pass)
{
    ZidiFlowLayout::Flow result;
    result.frames.reserve(sizes.size());
    // The half pixel applies to placing alone: items ending at 90 stay on the row in bounds 89.6
    // wide when placed, but break when measured.
    const qreal limit = pass == Pass::placing ? originX + width + 0.5 : originX + width;
    qreal x = originX;
    qreal y = originY;
    qreal rowHeight = 0;
    qreal widest = 0;
    for (const QSizeF &size : sizes) {
        // The first test keeps a row's first item in place however wide it is. With three items 40
        // wide, spacing 10 and width 100, the second ends at 90 and stays, and the third would end
        // at 140 and wraps.
        if (x > originX && x + size.width() > limit) {
            y += rowHeight + lineSpacing;
            x = originX;
            rowHeight = 0;
        }
        result.frames.append(QRectF(QPointF(x, y), size));
        // Taken before the spacing is added to x, so the gap after a row's last item does not
        // count.
        widest = std::max(widest, x + size.width() - originX);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // Adds the last row, which the loop has not yet added to y. Two rows 20 high with line spacing
    // 5 give 25 + 20 = 45; no items give 0.
    result.size = QSizeF(std::isfinite(width) ? width : widest, y - originY + rowHeight);
    return result;
}

} // namespace

ZidiFlowLayout::Flow ZidiFlowLayout::measure(const QList<QSizeF> &sizes, qreal width, qreal spacing,
                                             qreal lineSpacing)
{
    return flow(sizes, 0, 0, width, spacing, lineSpacing, Pass::measuring);
}

ZidiFlowLayout::Flow ZidiFlowLayout::place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal spacing,
                                           qreal lineSpacing)
{
    return flow(sizes, bounds.x(), bounds.y(), bounds.width(), spacing, lineSpacing, Pass::placing);
}

ZidiFlowLayout::ZidiFlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ZidiFlowLayout::~ZidiFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ZidiFlowLayout::setHorizontalSpacing(qreal spacing)
{
    // An unchanged value returns early, which spares a needless new layout.
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

void ZidiFlowLayout::setLineSpacing(qreal lineSpacing)
{
    if (m_lineSpacing == lineSpacing)
        return;
    m_lineSpacing = lineSpacing;
    invalidate();
}

void ZidiFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *ZidiFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *ZidiFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> ZidiFlowLayout::itemSizes() const
{
    // Hidden widgets take no room, as in Qt's own layouts.
    QList<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            sizes.append(QSizeF(item->sizeHint()));
    }
    return sizes;
}

int ZidiFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const qreal inner = width - margins.left() - margins.right();
    const Flow measured = measure(itemSizes(), inner, m_spacing, m_lineSpacing);
    // Rounded up so that a fractional line spacing does not leave the last row short of room.
    return static_cast<int>(std::ceil(measured.size.height())) + margins.top() + margins.bottom();
}

QSize ZidiFlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // No item can pass an infinite limit, so everything stays on one row and the width returned is
    // that row's own.
    const Flow measured = measure(itemSizes(), std::numeric_limits<qreal>::infinity(), m_spacing, m_lineSpacing);
    return QSize(static_cast<int>(std::ceil(measured.size.width())) + margins.left() + margins.right(),
                 static_cast<int>(std::ceil(measured.size.height())) + margins.top() + margins.bottom());
}

QSize ZidiFlowLayout::minimumSize() const
{
    // As narrow as the widest item; the height follows heightForWidth().
    const QMargins margins = contentsMargins();
    // Anything narrower would make the widest item overflow, as items are not squeezed.
    qreal widest = 0;
    for (const QSizeF &size : itemSizes())
        widest = std::max(widest, size.width());
    return QSize(static_cast<int>(std::ceil(widest)) + margins.left() + margins.right(),
                 margins.top() + margins.bottom());
}

void ZidiFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // The full width, not QRect::right(), which is one pixel short.
    const QRectF bounds(inner.x(), inner.y(), inner.width(), inner.height());
    const Flow placed = place(itemSizes(), bounds, m_spacing, m_lineSpacing);
    int index = 0;
    for (QLayoutItem *item : std::as_const(m_items)) {
        if (item->isEmpty())
            continue;
        // The index advances for visible items alone, because itemSizes() left the hidden ones out
        // and produced no frame for them.
        const QRectF frame = placed.frames.at(index++);
        QRect target(QPoint(static_cast<int>(std::round(frame.x())), static_cast<int>(std::round(frame.y()))),
                     item->sizeHint());
        // Turns the distance from the left edge into the same distance from the right: between
        // edges 0 and 99, an item 40 wide at 50 ends up over 10 to 49.
        if (parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft)
            target.moveRight(inner.right() - (target.left() - inner.left()));
        item->setGeometry(target);
    }
}
