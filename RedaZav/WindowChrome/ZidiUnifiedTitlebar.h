#pragma once

#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMetrics.h"
#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMode.h"

#include <QObject>

class QWidget;

// The suite's window look on this desktop. The window manager draws the
// title bar and its buttons outside our window, and no client can make them
// transparent; so configuring keeps the frame and the title and records the
// chosen layout on the window, and measuring finds no button inside the
// client area. GUI thread only.
namespace ZidiUnifiedTitlebar {

// The object name of the record a unified header leaves on its window.
inline constexpr char markerName[] = "com.zezuvaded.unifiedTitlebar";

// unifiedHeader: keeps a record with markerName, or replaces a record of
// another name by one. fullHeightSidebar: removes a record with markerName,
// keeps any other. Idempotent.
void configure(QWidget *window, ZidiUnifiedTitlebarMode mode);
// The record of `window`, if any.
QObject *marker(const QWidget *window);

// Full screen: (contentLeading, 26, 0, contentLeading, true). A window the
// window manager frames has its buttons in that frame, none in the client
// area, so its content keeps only the ordinary margin, at the leading edge
// and above the sidebar: (contentLeading, 26, 23, contentLeading, false). Anything else (a frameless window,
// a popup, no window) keeps the clearance of buttons drawn in the content:
// (93, 26, 23, 37, false). A `contentLeading` that is not finite is 16.
ZidiUnifiedTitlebarMetrics measure(const QWidget *window, qreal contentLeading, qreal gap);

} // namespace ZidiUnifiedTitlebar
