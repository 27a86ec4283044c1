#pragma once

#include <QPoint>
#include <QPointer>

class QMouseEvent;
class QWidget;

// Moves a top-level window while the left button is held: through the window
// manager where it offers moves, else (window managers without
// _NET_WM_MOVERESIZE, offscreen) by following the pointer ourselves. The
// widget that took the press feeds it that press and the moves and release
// that follow.
//
// The move starts only once the pointer has gone `dragThreshold` px from the
// press with the button still held. A window manager that is handed the
// pointer by a press that is released before it takes over never sees the
// release: the window would then follow the pointer with no button held, and
// the second press of a double click would reach the window manager instead
// of the window. GUI thread only.
class ZidiWindowMover
{
public:
    // How far the pointer travels with the button held before a press
    // becomes a drag; the same for floating panels.
    static constexpr int dragThreshold = 4;

    // A left press on `widget` may start moving its window; false for any
    // other button or without a window.
    bool press(QWidget *widget, const QMouseEvent *event);
    // Starts the move once the pointer is far enough from the press, then
    // follows the pointer while we move the window ourselves. True when the
    // event belongs to a press this mover took (a drag or one about to be).
    bool move(const QMouseEvent *event);
    void release();

    // Between a left press and its release, before or during the move.
    bool isPressed() const { return m_window != nullptr; }
    // The move has started (the window manager's or ours).
    bool isMoving() const { return m_moving; }
    bool isFollowingPointer() const { return m_moving && m_following; }

private:
    // The window pressed on, until the release.
    QPointer<QWidget> m_window;
    QPoint m_pressScreenPoint;
    QPoint m_pressWindowOrigin;
    bool m_moving = false;
    // The window manager refused: the window follows the pointer ourselves.
    bool m_following = false;
};
