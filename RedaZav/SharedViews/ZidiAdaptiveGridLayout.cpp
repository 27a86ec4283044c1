/*
 * Lays items out in equal columns and answers Qt's size questions with the same arithmetic that
 * places them. columnCount() turns the inner width into a number of columns, and rowHeights()
 * turns that and a cell width into one height per row. heightForWidth() and setGeometry() each
 * work out the cell width for themselves, so a change in one must be made in the other, or the
 * rows will not fit the height reported.
 */
#include "ZidiAdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

ZidiAdaptiveGridLayout::ZidiAdaptiveGridLayout(qreal minimumColumnWidth, qreal spacing, qreal rowSpacing,
                                               QWidget *parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ZidiAdaptiveGridLayout::~ZidiAdaptiveGridLayout()
{
    // The layout owns the items it still holds; an item taken out earlier belongs to whoever took
    // it.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int ZidiAdaptiveGridLayout::columnCount(qreal width, qreal minimumColumnWidth, qreal spacing)
{
    // With a minimum of 160 and a spacing of 10, a width of 500 gives 510 / 170 = 3 columns, while
    // 499 gives 2.
    const qreal columns = std::floor((width + spacing) / (minimumColumnWidth + spacing));
    // Catches NaN and infinity as well as a width too small for one column, so callers can divide
    // by the result.
    if (!std::isfinite(columns) || columns < 1)
        return 1;
    return static_cast<int>(std::min<qreal>(columns, 1024));
}

void ZidiAdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *ZidiAdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *ZidiAdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> ZidiAdaptiveGridLayout::shownItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            shown.append(item);
    }
    return shown;
}

int ZidiAdaptiveGridLayout::itemHeight(QLayoutItem *item, int cellWidth) const
{
    return item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
}

QList<int> ZidiAdaptiveGridLayout::rowHeights(int columns, int cellWidth) const
{
    QList<int> heights;
    const QList<QLayoutItem *> items = shownItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Opens a row before heights.last() is read, which needs a list that is not empty.
        if (i % columns == 0)
            heights.append(0);
        heights.last() = std::max(heights.last(), itemHeight(items.at(i), cellWidth));
    }
    return heights;
}

int ZidiAdaptiveGridLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const int columns = columnCount(inner);
    const int cellWidth = std::max(0, int((inner - m_spacing * (columns - 1)) / columns));
    const QList<int> heights = rowHeights(columns, cellWidth);
    int total = margins.top() + margins.bottom();
    for (int h : heights)
        total += h;
    // There is one gap fewer than there are rows; without the check an empty grid would subtract a
    // gap.
    if (!heights.isEmpty())
        total += int(std::ceil(m_rowSpacing * (heights.size() - 1)));
    return total;
}

QSize ZidiAdaptiveGridLayout::sizeHint() const
{
    // Two columns when there is more than one item, as a wide card shows them.
    const int columns = std::max<int>(1, std::min<qsizetype>(2, m_items.size()));
    const QMargins margins = contentsMargins();
    int cellWidth = int(m_minimumColumnWidth);
    for (QLayoutItem *item : m_items)
        cellWidth = std::max(cellWidth, item->sizeHint().width());
    const int width = int(std::ceil(cellWidth * columns + m_spacing * (columns - 1))) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize ZidiAdaptiveGridLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    for (QLayoutItem *item : m_items)
        width = std::max(width, item->minimumSize().width());
    width += margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

void ZidiAdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int columns = columnCount(inner.width());
    // Kept fractional so that truncation does not add up across columns: 501 wide in 3 columns
    // with spacing 10 gives 160.33, so the third column starts at 340.67 and is placed at 341.
    const qreal cellWidth = std::max<qreal>(0, (inner.width() - m_spacing * (columns - 1)) / columns);
    const QList<int> heights = rowHeights(columns, int(cellWidth));
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    qreal y = inner.top();
    int row = -1;
    const QList<QLayoutItem *> items = shownItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QLayoutItem *item = items.at(i);
        const int column = int(i % columns);
        // The row starts at -1, so the first one stays at the top and later ones move down by the
        // height of the row just finished.
        if (column == 0) {
            if (row >= 0)
                y += heights.at(row) + m_rowSpacing;
            ++row;
        }
        const qreal x = inner.left() + column * (cellWidth + m_spacing);
        const int h = std::min(itemHeight(item, int(cellWidth)), heights.at(row));
        QRect cell(int(std::round(x)), int(std::round(y + (heights.at(row) - h) / 2.0)), int(cellWidth), h);
        // Reflects the cell within the inner rectangle: between edges 0 and 499, a cell over 0 to
        // 159 moves to 340 to 499.
        if (rtl)
            cell.moveLeft(inner.left() + inner.right() - cell.right());
        item->setGeometry(cell);
    }
}
