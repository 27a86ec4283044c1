#pragma once

#include <QPoint>
#include <QPointer>

class QMouseEvent;
class QWidget;

// Moves a top-level window while the left button is held: through the window
// manager where it offers moves, else (window managers without
// _NET_WM_MOVERESIZE, offscreen) by following the pointer ourselves. The
// widget that took the press feeds it that press and the moves and release
// that follow. GUI thread only.
class ZidiWindowMover
{
public:
    // A left press on `widget` starts moving its window; false for any other
    // button or without a window.
    bool press(QWidget *widget, const QMouseEvent *event);
    // Follows the pointer while we move the window ourselves; false when
    // there is nothing to follow.
    bool move(const QMouseEvent *event);
    void release();

    bool isFollowingPointer() const { return m_window != nullptr; }

private:
    // Set while the window follows the pointer ourselves.
    QPointer<QWidget> m_window;
    QPoint m_pressScreenPoint;
    QPoint m_pressWindowOrigin;
};
