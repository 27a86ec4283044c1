#pragma once

class QWidget;

// Marks a widget that follows the pointer itself (a custom slider, a canvas):
// a press on it, or inside it, never starts dragging its floating panel.
// Derive from it, or mark an existing widget with mark().
class ZidiCustomDragTrackingView
{
public:
    virtual ~ZidiCustomDragTrackingView() = default;

    static void mark(QWidget *widget);
    static bool isMarked(const QWidget *widget);
};
