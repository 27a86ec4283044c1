/*
 * Draws a faint ring with a bright arc over it and turns the arc by a timer while the widget is
 * shown.
 */
#include "VozoZodod/Views/BusySpinner.h"

#include <QPainter>
#include <QTimerEvent>

BusySpinner::BusySpinner(int side, const QColor &color, QWidget *parent)
    : QWidget(parent), m_side(side), m_color(color)
{
    setFixedSize(side, side);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_side / 8.0);
    QColor track = m_color;
    track.setAlphaF(0.25f);
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(circle);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree; the negative start turns the arc clockwise.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent *)
{
    m_timer.start(40, this);
}

void BusySpinner::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void BusySpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    // 12° every 40 ms makes a full turn in 30 ticks, about 1.2 s.
    m_angle = (m_angle + 12) % 360;
    update();
}
