#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

// A drag handle that reports when the pointer has been dragged out of its
// window (by more than 4 px past the frame, after 8 px of movement) and
// where it was released out there: a tear-off gesture. GUI thread only.
class ZidiTearOffDragRegion : public QWidget
{
    Q_OBJECT

public:
    ZidiTearOffDragRegion(std::function<void(bool outside)> onTearOffStateChanged,
                          std::function<void(QPoint screenPoint)> onTearOffDropped, QWidget *parent = nullptr);
    ~ZidiTearOffDragRegion() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void cleanup();

    std::function<void(bool)> m_onTearOffStateChanged;
    std::function<void(QPoint)> m_onTearOffDropped;
    bool m_isTracking = false;
    bool m_isOutsideHost = false;
    bool m_pushedCursor = false;
    QPoint m_startScreenPoint;
};
