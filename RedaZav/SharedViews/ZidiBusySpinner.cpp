/*
 * Ties a ticker to the widget's show and hide events and leaves the drawing of each frame to
 * ZidiSpinnerClock.
 */
#include "ZidiBusySpinner.h"

#include <QPainter>

ZidiBusySpinner::ZidiBusySpinner(int side, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_color(color)
{
    setFixedSize(side, side);
}

void ZidiBusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZidiSpinnerClock::paint(painter, QRectF(rect()), m_color);
}

void ZidiBusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends the show event before the widget appears, so the ticker is started ahead of the
    // first paint.
    m_ticker.setRunning(true);
}

void ZidiBusySpinner::hideEvent(QHideEvent *event)
{
    m_ticker.setRunning(false);
    QWidget::hideEvent(event);
}
