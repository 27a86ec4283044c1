#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteTelemetryBus/ZidiVirtualMemorySummary.h"

#include <QColor>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QWidget;
class ZidiProgressTrack;

// A glass card of the machine's memory as a ZidiVirtualMemorySummary says:
// title and status badges, up to three buttons reaching ZidiRAM (Smart
// Offload and Thaw as headless commands, Disk Lab as a command file), the
// physical and virtual gauges and four stat tiles (swap, disk pools,
// virtual disk, RAM disk and frozen apps). The buttons go under the title
// when they do not fit beside it. Byte sums saturate (figures come from
// other processes' files).
//
// Rebuilt whole by setSummary/setLanguage and on show (ZidiRAM's tool and
// desktop entry are looked up then, never while painting). A headless
// command's completion holds copies of what it needs and reports through
// `onFeedback` even after the card is gone. GUI thread only.
class ZidiVirtualMemoryGaugeCard : public ZidiGlassCard
{
    Q_OBJECT

public:
    using Feedback = std::function<void(const QString &)>;

    ZidiVirtualMemoryGaugeCard(const ZidiVirtualMemorySummary &summary, ZidiLanguage language, QColor accentColor,
                               ZidiSuiteApp sourceApp, Feedback onFeedback, QWidget *parent = nullptr);

    void setSummary(const ZidiVirtualMemorySummary &summary);
    void setLanguage(ZidiLanguage language);
    void rebuild();

    // The derived colour of the status badge, the virtual gauge and the icon.
    static QColor statusColor(const ZidiVirtualMemorySummary &summary);

    // The parts tests look at.
    QList<QAbstractButton *> actionButtons() const { return m_buttons; }
    QList<ZidiProgressTrack *> gauges() const { return m_gauges; }
    bool buttonsBesideTitle() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildGauge(const QString &title, const QString &value, double fraction, const QColor &tint);
    QWidget *buildStatTile(const QString &label, const QString &value, const QString &detail, const QColor &tint);
    void placeButtons();

    ZidiVirtualMemorySummary m_summary;
    ZidiLanguage m_language;
    QColor m_accentColor;
    ZidiSuiteApp m_sourceApp;
    Feedback m_onFeedback;

    QWidget *m_body = nullptr;
    QBoxLayout *m_headerLayout = nullptr;
    QWidget *m_titleFlow = nullptr;
    QWidget *m_buttonRow = nullptr;
    QList<QAbstractButton *> m_buttons;
    QList<ZidiProgressTrack *> m_gauges;
};
