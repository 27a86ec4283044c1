#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SuiteTelemetryBus/ZidiVirtualMemorySummary.h"
#include "RedaZav/SuiteViews/ZidiTintedCapsule.h"

#include <functional>

// A small capsule for a window header: a dot, a memory icon and "VM: <badge
// text>" in a tint that says how memory is doing (critical pressure: danger;
// ZidiRAM pools, sparse or RAM disks: violet; warning pressure: warning;
// else cyan). A click runs `onTap`, or without one brings ZidiRAM forward.
// Rebuilt by setSummary/setLanguage. GUI thread only.
class ZidiVirtualMemoryHeaderPill : public ZidiTintedCapsule
{
    Q_OBJECT

public:
    ZidiVirtualMemoryHeaderPill(const ZidiVirtualMemorySummary &summary, ZidiLanguage language,
                                std::function<void()> onTap, QWidget *parent = nullptr);

    void setSummary(const ZidiVirtualMemorySummary &summary);
    void setLanguage(ZidiLanguage language);

    // The parts the pill is built from.
    static QString title(const ZidiVirtualMemorySummary &summary, ZidiLanguage language);
    static QColor tint(const ZidiVirtualMemorySummary &summary);
    static QString symbolName(const ZidiVirtualMemorySummary &summary);

private:
    void rebuild();

    ZidiVirtualMemorySummary m_summary;
    ZidiLanguage m_language;
    std::function<void()> m_onTap;
};
