/*
 * Lays out a header row whose leading margin follows the title-bar metrics, over a drag area that
 * fills the same rectangle. The content is a child of the bar, not of the drag area, so a mouse
 * event it ignores goes up to the bar; the four mouse handlers pass it sideways to the drag area.
 */
#include "ZidiUnifiedHeaderBar.h"

#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"
#include "RedaZav/WindowChrome/ZidiWindowDragArea.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

ZidiUnifiedHeaderBar::ZidiUnifiedHeaderBar(QWidget *content, qreal minHeight, qreal trailingPadding,
                                           qreal verticalPadding, const QColor &backgroundColor, QWidget *parent)
    : QWidget(parent), m_content(content), m_dragArea(new ZidiWindowDragArea(this)),
      m_layout(new QHBoxLayout(this)), m_background(backgroundColor)
{
    // Behind the content: controls keep their clicks, empty space drags.
    m_dragArea->lower();
    // Rounded up, so a fractional minimum such as 51.2 gives 52 and is not undercut.
    setMinimumHeight(int(std::ceil(minHeight)));
    const int trailing = qRound(trailingPadding);
    const int vertical = qRound(verticalPadding);
    m_layout->setContentsMargins(qRound(ZidiUnifiedTitlebarMetrics::fallbackLeadingClearance), vertical, trailing,
                                 vertical);
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content);
    }
    ZidiTitlebarMetricsStore::follow(this, [this, trailing, vertical](const ZidiUnifiedTitlebarMetrics &metrics) {
        m_layout->setContentsMargins(qRound(metrics.leadingClearance), vertical, trailing, vertical);
    });
}

void ZidiUnifiedHeaderBar::paintEvent(QPaintEvent *)
{
    if (m_background.alpha() == 0)
        return;
    QPainter(this).fillRect(rect(), m_background);
}

void ZidiUnifiedHeaderBar::resizeEvent(QResizeEvent *event)
{
    // The drag area is not in the layout, so it must be resized by hand.
    m_dragArea->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ZidiUnifiedHeaderBar::showEvent(QShowEvent *event)
{
    // Stacking is set again on each show, since siblings added after construction would otherwise
    // lie above the bar.
    raise();
    m_dragArea->lower();
    QWidget::showEvent(event);
}

void ZidiUnifiedHeaderBar::mousePressEvent(QMouseEvent *event)
{
    m_dragArea->handleMouseEvent(event);
}

void ZidiUnifiedHeaderBar::mouseMoveEvent(QMouseEvent *event)
{
    m_dragArea->handleMouseEvent(event);
}

void ZidiUnifiedHeaderBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragArea->handleMouseEvent(event);
}

void ZidiUnifiedHeaderBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragArea->handleMouseEvent(event);
}
