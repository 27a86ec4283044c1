#pragma once

class QWidget;

// Window-manager hints that Qt has no API for. No-ops off X11.
namespace ZidiX11WindowHints {

// Shown on every virtual desktop.
void setOnAllDesktops(QWidget *window);
// A compositing manager runs on the window's screen (_NET_WM_CM_S<n> owned),
// so transparent pixels show what lies below.
bool hasCompositingManager();

} // namespace ZidiX11WindowHints
