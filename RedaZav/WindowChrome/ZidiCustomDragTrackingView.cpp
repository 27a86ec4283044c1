/*
 * Recognises widgets that follow the pointer themselves, either by their C++ base class or by a
 * dynamic property set on the widget.
 */
#include "ZidiCustomDragTrackingView.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char markProperty[] = "zidiCustomDragTracking";
}

void ZidiCustomDragTrackingView::mark(QWidget *widget)
{
    if (widget)
        widget->setProperty(markProperty, true);
}

bool ZidiCustomDragTrackingView::isMarked(const QWidget *widget)
{
    return widget
        && (dynamic_cast<const ZidiCustomDragTrackingView *>(widget) || widget->property(markProperty).toBool());
}
