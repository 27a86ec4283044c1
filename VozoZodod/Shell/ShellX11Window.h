#pragma once

class QWindow;

// Window manager hints Qt has no flag for. Each call does nothing off X11.
namespace ShellX11Window {

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER, set or cleared;
// a mapped window asks the window manager, an unmapped one keeps the state
// in its property for the next map.
void setSkipTaskbar(QWindow *window, bool skip);
// _NET_WM_DESKTOP 0xFFFFFFFF: shown on every desktop.
void setOnAllDesktops(QWindow *window);
// Whether a compositing manager runs on the default screen (translucent
// windows then blend; without one, shaped windows need a mask).
bool hasCompositor();

} // namespace ShellX11Window
