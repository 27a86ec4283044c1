/*
 * Makes the column's rows on demand. Setting rows, scrolling, and show, resize, move or reparent
 * events lead to buildVisibleRows(), which asks the factory for rows until their summed height
 * passes the bottom of the viewport. Rows are only appended, so the built rows are the first
 * builtCount() of m_count, and builtCount() is also the next index to make. Scrolling builds at
 * once; range and geometry changes wait for the event loop.
 */
#include "VozoZodod/Views/LazyRowColumn.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows made without any notion of the visible height (a window not yet sized).
constexpr int s_fallbackHeight = 800;
// Rows made past the visible bottom, so a small scroll finds them ready.
constexpr int s_lookAhead = 120;

} // namespace

LazyRowColumn::LazyRowColumn(int spacing, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_spacing(spacing)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void LazyRowColumn::setRows(int count, RowFactory factory)
{
    // Deleted at once, not later, so the call must not come from inside one of these rows' own
    // handlers.
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_count = std::max(count, 0);
    m_factory = std::move(factory);
    setVisible(m_count > 0);
    buildVisibleRows();
}

void LazyRowColumn::extendRows(int count, RowFactory factory)
{
    // The count never shrinks: with 50 rows set, extending to 30 keeps 50.
    m_count = std::max({count, m_count, 0});
    m_factory = std::move(factory);
    setVisible(m_count > 0);
    buildVisibleRows();
}

void LazyRowColumn::buildOne()
{
    QWidget *row = m_factory(builtCount());
    m_layout->addWidget(row);
    m_rows.append(row);
}

void LazyRowColumn::buildThrough(int index)
{
    // With 2 rows built, index 4 makes rows 2, 3 and 4; an index past the end stops at m_count.
    while (builtCount() < m_count && builtCount() <= index)
        buildOne();
}

int LazyRowColumn::builtHeight() const
{
    // Heights come from the rows' hints, since rows just added have no laid-out geometry yet.
    const int rowWidth = std::max(width(), 1);
    int height = 0;
    for (const QWidget *row : m_rows) {
        const int rowHeight = row->hasHeightForWidth() ? row->heightForWidth(rowWidth) : row->sizeHint().height();
        height += std::max(rowHeight, row->minimumHeight()) + m_spacing;
    }
    return height;
}

void LazyRowColumn::findScrollArea()
{
    // Searched again on later builds until an area is found, then connected once.
    if (m_scrollArea)
        return;
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            m_scrollArea = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowColumn::buildVisibleRows);
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyRowColumn::scheduleBuild);
            return;
        }
    }
}

void LazyRowColumn::buildVisibleRows()
{
    // Cleared before the early return, or later events could never schedule again.
    m_buildScheduled = false;
    if (builtCount() >= m_count || !m_factory)
        return;
    findScrollArea();
    int needed = s_fallbackHeight;
    if (m_scrollArea && m_scrollArea->isVisible() && m_scrollArea->viewport()->height() > 0) {
        const QWidget *viewport = m_scrollArea->viewport();
        const int top = mapTo(viewport, QPoint(0, 0)).y();
        // In column coordinates: a 600 pixel viewport with the column's top scrolled to -400 needs
        // 600 + 120 + 400 = 1120 pixels of rows.
        needed = viewport->height() + s_lookAhead - top;
    } else if (window()->isVisible() && window()->height() > 0) {
        needed = std::max(window()->height(), s_fallbackHeight);
    }
    int height = builtHeight();
    while (builtCount() < m_count && height < needed) {
        buildOne();
        const QWidget *row = m_rows.constLast();
        height += (row->hasHeightForWidth() ? row->heightForWidth(std::max(width(), 1)) : row->sizeHint().height())
            + m_spacing;
    }
}

void LazyRowColumn::scheduleBuild()
{
    if (m_buildScheduled)
        return;
    // A burst of events ends in one build.
    m_buildScheduled = true;
    QTimer::singleShot(0, this, &LazyRowColumn::buildVisibleRows);
}

bool LazyRowColumn::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
        scheduleBuild();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
