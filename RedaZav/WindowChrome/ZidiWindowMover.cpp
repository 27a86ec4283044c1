/*
 * Drags a window by its pressed widget. A press stores the pointer and window positions, later
 * moves measure against them and choose once who moves the window, and release forgets all of it.
 */
#include "ZidiWindowMover.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

bool ZidiWindowMover::press(QWidget *widget, const QMouseEvent *event)
{
    release();
    QWidget *window = widget ? widget->window() : nullptr;
    if (event->button() != Qt::LeftButton || !window)
        return false;
    m_window = window;
    m_pressScreenPoint = event->globalPosition().toPoint();
    m_pressWindowOrigin = window->pos();
    return true;
}

bool ZidiWindowMover::move(const QMouseEvent *event)
{
    if (!m_window)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (a popup, a grab): nothing is held.
        release();
        return false;
    }
    // Measured from the press, not the previous event, so steps never accumulate error. A delta of
    // (3, 2) is about 3.6 px and waits; (3, 3) is about 4.2 and starts the drag.
    const QPoint delta = event->globalPosition().toPoint() - m_pressScreenPoint;
    if (!m_moving) {
        if (std::hypot(delta.x(), delta.y()) < dragThreshold)
            return true;
        m_moving = true;
        QWindow *handle = m_window->windowHandle();
        // The window manager takes the pointer from here until the release.
        m_following = !(handle && handle->startSystemMove());
    }
    if (m_following)
        m_window->move(m_pressWindowOrigin + delta);
    return true;
}

void ZidiWindowMover::release()
{
    m_window = nullptr;
    m_moving = false;
    m_following = false;
}
