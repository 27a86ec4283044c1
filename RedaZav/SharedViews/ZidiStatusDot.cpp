/*
 * Paints one borderless circle filling a square widget of fixed side. setColor() asks for a
 * repaint only when the colour differs, so callers may set the current colour again freely.
 */
#include "ZidiStatusDot.h"

#include <QPainter>

ZidiStatusDot::ZidiStatusDot(int side, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
}

void ZidiStatusDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ZidiStatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}
