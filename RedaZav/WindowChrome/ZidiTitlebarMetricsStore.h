#pragma once

#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMetrics.h"
#include "RedaZav/WindowChrome/ZidiUnifiedTitlebarMode.h"

#include <QObject>

#include <functional>

class QWidget;

// The measured title-bar metrics of one window's content, published to the
// widgets inside it. Lives as a child of the content's root widget. GUI
// thread only.
class ZidiTitlebarMetricsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZidiUnifiedTitlebarMetrics metrics READ metrics WRITE setMetrics NOTIFY metricsChanged)

public:
    explicit ZidiTitlebarMetricsStore(QObject *parent = nullptr);

    ZidiUnifiedTitlebarMetrics metrics() const { return m_metrics; }
    // Publishes only a value that differs.
    void setMetrics(const ZidiUnifiedTitlebarMetrics &metrics);

    // Gives `root` (the root widget of a window's content) a store fed by a
    // title-bar observer: the window is configured for `mode`, measured on
    // show, resize and state changes, and every widget inside `root` sees
    // the metrics. `contentLeading` is the leading margin where no window
    // button sits in the content (full screen, or a frame the window manager
    // draws). Returns the store.
    static ZidiTitlebarMetricsStore *install(QWidget *root, ZidiUnifiedTitlebarMode mode,
                                             qreal contentLeading = ZidiUnifiedTitlebarMetrics::fullscreenLeadingMargin,
                                             qreal trafficLightGap = ZidiUnifiedTitlebarMetrics::trafficLightGap);

    // The store of the nearest widget up the parents of `widget` (itself
    // included) that has one; nullptr when none has.
    static ZidiTitlebarMetricsStore *nearest(const QWidget *widget);
    // Its metrics, or the environment default (93, 26, 33, 37, false).
    static ZidiUnifiedTitlebarMetrics metricsFor(const QWidget *widget);
    // Calls `apply` with metricsFor(widget) now, whenever the nearest store
    // publishes, and again when the widget is moved or shown elsewhere.
    static void follow(QWidget *widget, std::function<void(const ZidiUnifiedTitlebarMetrics &)> apply);

Q_SIGNALS:
    void metricsChanged(const ZidiUnifiedTitlebarMetrics &metrics);

private:
    ZidiUnifiedTitlebarMetrics m_metrics = ZidiUnifiedTitlebarMetrics::environmentDefault();
};
