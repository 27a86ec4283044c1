#pragma once

#include "RedaZav/WindowChrome/ZidiWindowMover.h"

#include <QWidget>

#include <functional>

// Empty header space that behaves like a title bar: dragging moves the
// window (through the window manager, or by following the pointer when it
// refuses) once the pointer has gone a few pixels with the button held, and
// a double click does what the desktop's title-bar setting says; a click or
// a tap leaves the window where it is. GUI thread only.
class ZidiWindowDragArea : public QWidget
{
    Q_OBJECT

public:
    enum class DoubleClickAction { zoom, minimize, none };
    Q_ENUM(DoubleClickAction)

    explicit ZidiWindowDragArea(QWidget *parent = nullptr);

    // GNOME's action-double-click-titlebar as gsettings prints it ("'minimize'"):
    // minimize and none as they say; anything else, or nothing, zooms.
    static DoubleClickAction actionForSetting(const QString &gsettingsOutput);
    // Reads the desktop's setting off the GUI thread, for at most a second,
    // and hands the action to `done` on `context`'s thread (not at all once
    // `context` is gone).
    static void readDoubleClickAction(QObject *context, std::function<void(DoubleClickAction)> done);

    // Acts on a mouse event over empty header space, whichever widget got it
    // (the area itself, or the header around it that its content let the
    // event through to): a left drag moves the window, a left double click
    // does the desktop's title-bar action. Every event is accepted, so it
    // ends here instead of travelling back up to the header.
    void handleMouseEvent(QMouseEvent *event);

Q_SIGNALS:
    // A left drag began moving the window.
    void dragStarted();
    // After a double click was acted on.
    void doubleClickHandled(ZidiWindowDragArea::DoubleClickAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void actOnDoubleClick();

    ZidiWindowMover m_mover;
};
