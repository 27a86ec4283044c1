#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SuiteTelemetryBus/ZidiRAMOffloadLiveProgress.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QAbstractButton;
class ZidiProgressTrack;

// The live progress of a ZidiRAM memory-offload run from one progress
// record: step badge, phase title, bytes moved, percentage, bar, detail and
// (full form) the four steps; Cancel while running, a close button after.
// Records come from another process, so the fraction is taken within 0...1
// (not a number: 0) before it becomes a percentage or a bar, and fewer than
// one step counts as one. Rebuilt whole by setProgress/setLanguage. A running
// record shows the suite's turning spinner. GUI thread only.
class ZidiOffloadProgressBanner : public QWidget
{
    Q_OBJECT

public:
    ZidiOffloadProgressBanner(const ZidiRAMOffloadLiveProgress &progress, ZidiLanguage language, bool compact,
                              std::function<void()> onCancel, std::function<void()> onDismiss,
                              QWidget *parent = nullptr);

    void setProgress(const ZidiRAMOffloadLiveProgress &progress);
    void setLanguage(ZidiLanguage language);

    // What the banner shows, derived from a record.
    static double shownFraction(double fractionCompleted);
    static int percent(double fractionCompleted);
    static QColor accentColor(const ZidiRAMOffloadLiveProgress &progress);
    static QString badgeText(const ZidiRAMOffloadLiveProgress &progress, ZidiLanguage language);
    enum class StepState { pending, current, finished, finishedCurrent };
    static StepState stepState(const ZidiRAMOffloadLiveProgress &progress, int index);

    ZidiProgressTrack *bar() const { return m_bar; }
    QAbstractButton *actionButton() const { return m_button; }
    // The running mark; null when the record is not running.
    QWidget *busyMark() const { return m_busyMark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    ZidiRAMOffloadLiveProgress m_progress;
    ZidiLanguage m_language;
    bool m_compact;
    std::function<void()> m_onCancel;
    std::function<void()> m_onDismiss;
    QWidget *m_body = nullptr;
    ZidiProgressTrack *m_bar = nullptr;
    QAbstractButton *m_button = nullptr;
    QWidget *m_busyMark = nullptr;
};
