/*
 * Paints the fill first and the border over it, both from the widget's full rectangle and the same
 * radius, so the border follows the edge of the fill.
 */
#include "ZidiTintedPanel.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

ZidiTintedPanel::ZidiTintedPanel(const QColor &fill, const QColor &border, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_cornerRadius(cornerRadius)
{
}

void ZidiTintedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZidiGlassShape::fill(painter, rect(), m_cornerRadius, m_fill);
    if (m_border.isValid())
        ZidiGlassShape::strokeInside(painter, rect(), m_cornerRadius, m_border);
}
