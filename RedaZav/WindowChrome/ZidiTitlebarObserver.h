#pragma once

#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMetrics.h"
#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMode.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// An invisible child of a window's content that watches the window it lands
// in: the first attachment configures the window and reports its metrics
// twice (at once and on the next loop turn); shows, resizes and state
// changes report again, but only a value that differs from the last one.
// Leaving the window unhooks it. GUI thread only.
class ZidiTitlebarObserver : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiTitlebarObserver(QWidget *parent = nullptr);
    ~ZidiTitlebarObserver() override;

    ZidiUnifiedTitlebarMode mode = ZidiUnifiedTitlebarMode::unifiedHeader;
    qreal contentLeading = ZidiUnifiedTitlebarMetrics::fullscreenLeadingMargin;
    qreal trafficLightGap = ZidiUnifiedTitlebarMetrics::trafficLightGap;
    std::function<void(const ZidiUnifiedTitlebarMetrics &)> onMetricsChange;

    // Follows `window` (nullptr: none).
    void attach(QWidget *window);
    void reportCurrentMetrics();
    QWidget *observedWindow() const { return m_observedWindow; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearObservers();

    QPointer<QWidget> m_observedWindow;
    std::optional<ZidiUnifiedTitlebarMetrics> m_lastReported;
};
