/*
 * Turns a left-button drag into a tear-off gesture with two callbacks: one told when the pointer
 * crosses the window's tear-off bounds, one given the release point. A press records the start,
 * moves compare the pointer with the bounds, and a release ends the gesture through cleanup(). The
 * tracking, outside and cursor flags carry the state between these events.
 */
#include "ZidiTearOffDragRegion.h"

#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

ZidiTearOffDragRegion::ZidiTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged,
                                             std::function<void(QPoint)> onTearOffDropped, QWidget *parent)
    : QWidget(parent), m_onTearOffStateChanged(std::move(onTearOffStateChanged)),
      m_onTearOffDropped(std::move(onTearOffDropped))
{
    setCursor(Qt::OpenHandCursor);
}

ZidiTearOffDragRegion::~ZidiTearOffDragRegion()
{
    // Override cursors sit on an application-wide stack, so a widget destroyed in mid-drag must
    // pop its own entry or the closed hand would stay.
    if (m_pushedCursor)
        QApplication::restoreOverrideCursor();
}

void ZidiTearOffDragRegion::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_isTracking = true;
    m_isOutsideHost = false;
    m_startScreenPoint = event->globalPosition().toPoint();
}

void ZidiTearOffDragRegion::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isTracking || !window() || !window()->isVisible())
        return;
    const QPoint point = event->globalPosition().toPoint();
    const QPoint moved = point - m_startScreenPoint;
    // Straight-line distance from the press: (5, 6) is about 7.8 and is ignored, (6, 6) is about
    // 8.5 and counts.
    if (std::hypot(moved.x(), moved.y()) < 8)
        return;
    if (!m_pushedCursor) {
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        m_pushedCursor = true;
    }
    // No haptic device here: leaving and dropping are silent.
    const bool outside = !ZidiScreenPlacement::tearOffBounds(window()->frameGeometry()).contains(point);
    if (outside != m_isOutsideHost) {
        m_isOutsideHost = outside;
        if (m_onTearOffStateChanged)
            m_onTearOffStateChanged(outside);
    }
}

void ZidiTearOffDragRegion::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_isTracking || event->button() != Qt::LeftButton)
        return;
    // cleanup() clears the outside flag, so it is saved first; the state callback thus hears false
    // before the drop callback gets the point.
    const bool wasOutside = m_isOutsideHost;
    const QPoint point = event->globalPosition().toPoint();
    cleanup();
    if (wasOutside && m_onTearOffDropped)
        m_onTearOffDropped(point);
}

void ZidiTearOffDragRegion::cleanup()
{
    m_isTracking = false;
    if (m_isOutsideHost) {
        m_isOutsideHost = false;
        if (m_onTearOffStateChanged)
            m_onTearOffStateChanged(false);
    }
    if (m_pushedCursor) {
        QApplication::restoreOverrideCursor();
        m_pushedCursor = false;
    }
}
