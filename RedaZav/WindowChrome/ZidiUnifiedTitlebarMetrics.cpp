/*
 * Computes the room content needs to clear the window buttons, from button edges that may be
 * unmeasured. Full screen returns early with the margin alone; otherwise each input is checked by
 * itself, so one missing measurement does not discard the others.
 */
#include "ZidiUnifiedTitlebarMetrics.h"

#include <cmath>

namespace {
bool measured(qreal value)
{
    return std::isfinite(value) && value > 0;
}
qreal orStandard(qreal value, qreal standard)
{
    return std::isfinite(value) ? value : standard;
}
} // namespace

ZidiUnifiedTitlebarMetrics ZidiUnifiedTitlebarMetrics::calculate(qreal trafficLightMaxX, qreal centerY,
                                                                 qreal bottomY, bool fullScreen,
                                                                 qreal fullscreenLeading, qreal gap,
                                                                 qreal sidebarVerticalGap)
{
    if (fullScreen) {
        const qreal leading = orStandard(fullscreenLeading, fullscreenLeadingMargin);
        return {leading, 26, 0, leading, true};
    }
    ZidiUnifiedTitlebarMetrics metrics;
    metrics.leadingClearance = fallbackLeadingClearance;
    if (measured(trafficLightMaxX)) {
        // Rounded up to whole pixels: an edge at 70.5 with gap 14 gives 84.5, then 85.
        const qreal leading = std::ceil(trafficLightMaxX + orStandard(gap, trafficLightGap));
        // Two finite values can still overflow to infinity when added; the fallback of 93 then
        // stays.
        if (std::isfinite(leading))
            metrics.leadingClearance = leading;
    }
    metrics.trafficLightCenterY = measured(centerY) ? centerY : 26;
    metrics.trafficLightBottomY = measured(bottomY) ? bottomY : 23;
    // With an unmeasured bottom and a gap of 14 this is 23 + 14 = 37.
    const qreal clearance = std::ceil(metrics.trafficLightBottomY
                                      + orStandard(sidebarVerticalGap, sidebarTrafficLightVerticalGap));
    metrics.sidebarTopClearance = std::isfinite(clearance) ? clearance : 37;
    metrics.isFullScreen = false;
    return metrics;
}
