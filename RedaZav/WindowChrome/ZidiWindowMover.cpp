#include "ZidiWindowMover.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool ZidiWindowMover::press(QWidget *widget, const QMouseEvent *event)
{
    m_window = nullptr;
    QWidget *window = widget ? widget->window() : nullptr;
    if (event->button() != Qt::LeftButton || !window)
        return false;
    QWindow *handle = window->windowHandle();
    if (handle && handle->startSystemMove())
        return true;
    // The window manager refused: the window follows the pointer instead.
    m_window = window;
    m_pressScreenPoint = event->globalPosition().toPoint();
    m_pressWindowOrigin = window->pos();
    return true;
}

bool ZidiWindowMover::move(const QMouseEvent *event)
{
    if (!m_window || !(event->buttons() & Qt::LeftButton))
        return false;
    m_window->move(m_pressWindowOrigin + event->globalPosition().toPoint() - m_pressScreenPoint);
    return true;
}

void ZidiWindowMover::release()
{
    m_window = nullptr;
}
