#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

// A floating window that the user moves by dragging any part of it that is
// not a control tracking the pointer itself (text fields, sliders, scroll
// bars, widgets marked ZidiCustomDragTrackingView, and their children).
// The drag starts after ZidiWindowMover::dragThreshold (4 px); the window
// then sits at its start position plus the whole pointer movement. The
// release ends far outside the content, so no button under the pointer
// clicks. Escape, losing the activation or hiding abandon a drag. GUI thread
// only.
class ZidiDraggableFloatingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiDraggableFloatingPanel(QWidget *parent = nullptr);
    ~ZidiDraggableFloatingPanel() override;

    std::function<void()> onEscapePressed;
    // The window's frame after the first move.
    std::function<void(QRect)> onDragBegan;
    // The window's frame after every move.
    std::function<void(QRect)> onDragMoved;
    // The window's final top-left corner.
    std::function<void(QPoint)> onDragEnded;
    // A drag that had started was abandoned.
    std::function<void()> onDragCancelled;
    // The pointer in global coordinates; QCursor::pos() unless replaced.
    std::function<QPoint()> screenPointerLocationProvider;

    bool isDragging() const { return m_didStartDragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool belongsToPanel(const QObject *object) const;
    static bool isInteractiveControlThatTracksDrag(const QWidget *widget, const QWidget *panel);
    void resetDragState(bool notifyCancelled);
    void moveTo(QPoint delta);

    bool m_trackingPotentialDrag = false;
    bool m_didStartDragging = false;
    bool m_pushedClosedHandCursor = false;
    QPoint m_dragStartScreenPoint;
    QPoint m_dragStartWindowOrigin;
};
