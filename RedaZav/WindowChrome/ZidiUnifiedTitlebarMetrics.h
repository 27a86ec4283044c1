#pragma once

#include <QMetaType>
#include <QtGlobal>

// Where the window buttons sit, so content can keep clear of them: lengths
// in pixels from the window's top or leading edge.
struct ZidiUnifiedTitlebarMetrics
{
    static constexpr qreal standardHeight = 52;
    static constexpr qreal fallbackLeadingClearance = 93;
    static constexpr qreal fullscreenLeadingMargin = 16;
    static constexpr qreal trafficLightGap = 14;
    static constexpr qreal sidebarTrafficLightVerticalGap = 14;

    qreal leadingClearance = 93;
    qreal trafficLightCenterY = 26;
    qreal trafficLightBottomY = 33;
    qreal sidebarTopClearance = 37;
    bool isFullScreen = false;

    // What a view sees before any window was measured: (93, 26, 33, 37, false).
    static ZidiUnifiedTitlebarMetrics environmentDefault() { return {}; }

    // Pure. Full screen: (fullscreenLeading, 26, 0, fullscreenLeading, true).
    // Otherwise a value that is not above 0 (or not finite) counts as not
    // measured: leading 93, centre 26, bottom 23; the sidebar clearance is
    // the bottom plus the gap, rounded up. Gaps that are not finite take
    // their standard values.
    static ZidiUnifiedTitlebarMetrics calculate(qreal trafficLightMaxX, qreal trafficLightCenterY,
                                                qreal trafficLightBottomY, bool isFullScreen, qreal fullscreenLeading,
                                                qreal gap, qreal sidebarVerticalGap);

    friend bool operator==(const ZidiUnifiedTitlebarMetrics &, const ZidiUnifiedTitlebarMetrics &) = default;
};

Q_DECLARE_METATYPE(ZidiUnifiedTitlebarMetrics)
