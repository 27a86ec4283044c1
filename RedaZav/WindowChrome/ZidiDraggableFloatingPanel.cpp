/*
 * Turns left-button presses on the panel or its children into a window drag, through an event
 * filter on the whole application. A press away from tracking controls records where the pointer
 * and the window are; moves beyond the threshold place the window from those two points; a release
 * or an abandonment clears the state. The closed-hand cursor is an application-wide override, so a
 * flag pairs its one push with one pop on every way out of a drag, the destructor included.
 */
#include "ZidiDraggableFloatingPanel.h"

#include "RedaZav/WindowChrome/ZidiCustomDragTrackingView.h"
#include "RedaZav/WindowChrome/ZidiWindowMover.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

ZidiDraggableFloatingPanel::ZidiDraggableFloatingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      screenPointerLocationProvider([] { return QCursor::pos(); })
{
    // Mouse events reach the child under the pointer first; watching the
    // application sees them for every child, also those added later.
    qApp->installEventFilter(this);
}

ZidiDraggableFloatingPanel::~ZidiDraggableFloatingPanel()
{
    qApp->removeEventFilter(this);
    if (m_pushedClosedHandCursor)
        QApplication::restoreOverrideCursor();
}

bool ZidiDraggableFloatingPanel::belongsToPanel(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    // isAncestorOf() is false across windows, so a dialog or menu opened from the panel does not
    // drag it.
    return widget && (widget == this || isAncestorOf(widget));
}

bool ZidiDraggableFloatingPanel::isInteractiveControlThatTracksDrag(const QWidget *widget, const QWidget *panel)
{
    // Climbs the parents because a press lands on the innermost widget, such as the viewport
    // inside a text edit. The walk stops before the panel, so marking the panel itself does not
    // prevent dragging.
    for (const QWidget *w = widget; w && w != panel; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSlider *>(w)
            || ZidiCustomDragTrackingView::isMarked(w))
            return true;
    }
    return false;
}

void ZidiDraggableFloatingPanel::resetDragState(bool notifyCancelled)
{
    // Remembered before the flags are cleared, and the callback runs last: if it hides the panel,
    // the nested reset from event() finds no drag and does not report a second cancellation.
    const bool wasDragging = m_didStartDragging;
    m_trackingPotentialDrag = false;
    m_didStartDragging = false;
    if (m_pushedClosedHandCursor) {
        QApplication::restoreOverrideCursor();
        m_pushedClosedHandCursor = false;
    }
    if (wasDragging && notifyCancelled && onDragCancelled)
        onDragCancelled();
}

void ZidiDraggableFloatingPanel::moveTo(QPoint delta)
{
    // Counts from the origin saved at the press, not from the current position, so no error builds
    // up: origin (200, 100) and delta (30, -5) give (230, 95).
    move(m_dragStartWindowOrigin + delta);
}

bool ZidiDraggableFloatingPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::KeyPress)
        return false;
    if (!belongsToPanel(watched))
        return false;

    if (type == QEvent::KeyPress) {
        // Escape is consumed even when no drag is running, so the focused child does not see it.
        // Other keys pass through untouched.
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
            return false;
        resetDragState(true);
        if (onEscapePressed)
            onEscapePressed();
        return true;
    }

    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Drops whatever an unseen release left behind, without calling onDragCancelled.
        resetDragState(false);
        // The widget under the pointer decides, also when the press reaches
        // us again through a parent that it was passed on to.
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        const QWidget *hit = childAt(local);
        if (isInteractiveControlThatTracksDrag(hit ? hit : static_cast<QWidget *>(watched), this))
            return false;
        m_trackingPotentialDrag = true;
        m_dragStartScreenPoint = screenPointerLocationProvider();
        m_dragStartWindowOrigin = pos();
        // The press still goes to the child, so a click without a drag works as usual.
        return false;
    }

    if (type == QEvent::MouseMove) {
        if (!m_trackingPotentialDrag || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint delta = screenPointerLocationProvider() - m_dragStartScreenPoint;
        if (!m_didStartDragging) {
            // A delta of (3, 2) is about 3.6 px long and stays with the child; (3, 3) is about 4.2
            // px and starts the drag.
            if (std::hypot(delta.x(), delta.y()) < ZidiWindowMover::dragThreshold)
                return false;
            m_didStartDragging = true;
            if (!m_pushedClosedHandCursor) {
                QApplication::setOverrideCursor(Qt::ClosedHandCursor);
                m_pushedClosedHandCursor = true;
            }
            moveTo(delta);
            if (onDragBegan)
                onDragBegan(frameGeometry());
        } else {
            moveTo(delta);
        }
        // Also runs for the move that started the drag, right after onDragBegan.
        if (onDragMoved)
            onDragMoved(frameGeometry());
        return true;
    }

    // Release.
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (!m_didStartDragging) {
        m_trackingPotentialDrag = false;
        return false;
    }
    // The state must be cleared before the substitute release is sent: sendEvent() passes through
    // this same filter, which would otherwise take it for the end of the drag again and recurse
    // instead of letting it reach the child.
    const QPoint origin = pos();
    m_trackingPotentialDrag = false;
    m_didStartDragging = false;
    if (m_pushedClosedHandCursor) {
        QApplication::restoreOverrideCursor();
        m_pushedClosedHandCursor = false;
    }
    // The pressed child still expects its release; far away, so a button
    // under the pointer ends its press without clicking.
    const QPointF away(-10000, -10000);
    QMouseEvent release(QEvent::MouseButtonRelease, away, mapToGlobal(away), mouse->button(), mouse->buttons(),
                        mouse->modifiers());
    QCoreApplication::sendEvent(watched, &release);
    if (onDragEnded)
        onDragEnded(origin);
    // The real release stops here, since the child has already received the substitute.
    return true;
}

bool ZidiDraggableFloatingPanel::event(QEvent *event)
{
    // Once the panel is inactive or hidden the release may not arrive, so the drag is given up
    // here.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
        resetDragState(true);
    return QWidget::event(event);
}
