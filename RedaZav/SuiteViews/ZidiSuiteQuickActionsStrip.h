#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteTelemetryBus/ZidiKillLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiVirtualMemorySummary.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class ZidiTintedCapsule;

// A row of capsule chips with which a suite app drives its siblings ZidiRAM,
// ZidiKill and ZidiPulse: headless commands through the bus's command-line
// route, or command files that wake or start the sibling. A sibling's group
// shows when it is not the host and has a command-line tool or a desktop
// entry; with none the strip is empty and takes no space. The studio bar has
// a title and a glass surface; the compact row fewer, smaller chips.
//
// The chips are rebuilt from the inputs whenever one is set and whenever the
// strip is shown (the siblings are looked up then, never while painting).
// A row wider than the strip scrolls sideways with a horizontal wheel and
// with an ordinary vertical one; at either end a vertical wheel goes on to
// the page around the strip. Every outcome goes to `onFeedback` as one line; a headless command's
// completion holds copies of what it needs, so it reports even after the
// strip is gone. GUI thread only.
class ZidiSuiteQuickActionsStrip : public QWidget
{
    Q_OBJECT

public:
    using Feedback = std::function<void(const QString &)>;

    ZidiSuiteQuickActionsStrip(ZidiSuiteApp currentApp, std::optional<ZidiVirtualMemorySummary> vmSummary,
                               std::optional<ZidiKillLiveStatus> killStatus, ZidiLanguage language, bool compact,
                               Feedback onFeedback, QWidget *parent = nullptr);

    void setVMSummary(const std::optional<ZidiVirtualMemorySummary> &summary);
    void setKillStatus(const std::optional<ZidiKillLiveStatus> &status);
    void setLanguage(ZidiLanguage language);
    void setCompact(bool compact);
    // Looks at the siblings again and rebuilds the chips.
    void rebuild();

    // The chips as shown, in order (for tests and accessibility).
    QList<ZidiTintedCapsule *> chips() const;
    bool isEmptyStrip() const { return m_chips.isEmpty(); }

    QSize sizeHint() const override;
    // How far the row is scrolled sideways, in pixels from its start.
    int scrollOffset() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Chip;
    void addChip(const Chip &chip);
    void trigger(const Chip &chip) const;

    ZidiSuiteApp m_currentApp;
    std::optional<ZidiVirtualMemorySummary> m_vmSummary;
    std::optional<ZidiKillLiveStatus> m_killStatus;
    ZidiLanguage m_language;
    bool m_compact;
    Feedback m_onFeedback;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QList<ZidiTintedCapsule *> m_chips;
};
