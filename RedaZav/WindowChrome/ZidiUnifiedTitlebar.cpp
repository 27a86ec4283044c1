#include "ZidiUnifiedTitlebar.h"

#include <QWidget>

#include <cmath>

namespace {

// The record itself: an object of its own class among the window's children.
class ZidiUnifiedTitlebarMarker : public QObject
{
public:
    using QObject::QObject;
};

// Whether the window manager draws a frame, with the window's buttons, around
// `window`: top-level windows of the kinds it decorates, unless asked not to.
bool framedByWindowManager(const QWidget *window)
{
    if (!window || !window->isWindow())
        return false;
    if (window->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint))
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        // Popups, tool tips, splash screens and the like have no frame.
        return false;
    }
}

} // namespace

namespace ZidiUnifiedTitlebar {

QObject *marker(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (QObject *child : window->children()) {
        if (dynamic_cast<ZidiUnifiedTitlebarMarker *>(child))
            return child;
    }
    return nullptr;
}

void configure(QWidget *window, ZidiUnifiedTitlebarMode mode)
{
    if (!window)
        return;
    QObject *existing = marker(window);
    const bool ours = existing && existing->objectName() == QLatin1String(markerName);
    if (mode == ZidiUnifiedTitlebarMode::unifiedHeader) {
        if (ours)
            return;
        delete existing;
        auto *record = new ZidiUnifiedTitlebarMarker(window);
        record->setObjectName(QLatin1String(markerName));
        return;
    }
    if (ours)
        delete existing;
}

ZidiUnifiedTitlebarMetrics measure(const QWidget *window, qreal contentLeading, qreal gap)
{
    const bool fullScreen = window && window->isFullScreen();
    ZidiUnifiedTitlebarMetrics metrics =
        ZidiUnifiedTitlebarMetrics::calculate(0, 0, 0, fullScreen, contentLeading, gap,
                                              ZidiUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
    if (!fullScreen && framedByWindowManager(window)) {
        // No buttons in the content: neither the header's leading edge nor
        // the sidebar's top needs room for them.
        const qreal margin = std::isfinite(contentLeading) ? contentLeading
                                                           : ZidiUnifiedTitlebarMetrics::fullscreenLeadingMargin;
        metrics.leadingClearance = margin;
        metrics.sidebarTopClearance = margin;
    }
    return metrics;
}

} // namespace ZidiUnifiedTitlebar
