#include "ZidiUnifiedTitlebar.h"

#include <QWidget>

namespace {

// The record itself: an object of its own class among the window's children.
class ZidiUnifiedTitlebarMarker : public QObject
{
public:
    using QObject::QObject;
};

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

ZidiUnifiedTitlebarMetrics measure(const QWidget *window, qreal fullscreenLeading, qreal gap)
{
    const bool fullScreen = window && window->isFullScreen();
    return ZidiUnifiedTitlebarMetrics::calculate(0, 0, 0, fullScreen, fullscreenLeading, gap,
                                                 ZidiUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
}

} // namespace ZidiUnifiedTitlebar
