#pragma once

class QPoint;
class QWindow;

// Window manager hints Qt has no flag for. Each call does nothing off X11.
namespace ShellX11Window {

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER, set or cleared;
// a mapped window asks the window manager, an unmapped one keeps the state
// in its property for the next map.
void setSkipTaskbar(QWindow *window, bool skip);
// _NET_WM_DESKTOP 0xFFFFFFFF: shown on every desktop. Called before the
// window is first shown (the property read at the map) and again each time
// it has been shown (the window manager asked).
void setOnAllDesktops(QWindow *window);
// Whether a compositing manager runs on the default screen (translucent
// windows then blend; without one, shaped windows need a mask).
bool hasCompositor();
// Of this program's visible top-level windows, the one a person sees at
// `globalPosition` (the window manager's stacking and other programs'
// windows taken into account); none where another program's window, or
// none of ours, is there.
QWindow *ownWindowShownAt(const QPoint &globalPosition);

} // namespace ShellX11Window
