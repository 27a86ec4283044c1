/*
 * Carries measured title-bar metrics from an observer to the widgets below a root. install() puts
 * a store and an observer under the root as direct children, and the observer's callback writes
 * into the store, which signals changes. Widgets search upwards through their parents for a store.
 * A follower object, owned by the widget it serves, applies the value at once, on a change signal,
 * and after that widget is reparented or shown.
 */
#include "ZidiTitlebarMetricsStore.h"

#include "RedaZav/WindowChrome/ZidiTitlebarObserver.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Keeps a widget in step with the nearest store above it.
class MetricsFollower : public QObject
{
public:
    MetricsFollower(QWidget *widget, std::function<void(const ZidiUnifiedTitlebarMetrics &)> apply)
        : QObject(widget), m_widget(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        reconnect();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
            reconnect();
        return QObject::eventFilter(watched, event);
    }

private:
    void reconnect()
    {
        ZidiTitlebarMetricsStore *store = ZidiTitlebarMetricsStore::nearest(m_widget);
        // Subscriptions change only when the store does, so repeated shows do not stack up
        // connections that would each call the callback.
        if (store != m_store) {
            if (m_store)
                disconnect(m_store, nullptr, this, nullptr);
            m_store = store;
            if (store)
                connect(store, &ZidiTitlebarMetricsStore::metricsChanged, this, m_apply);
        }
        m_apply(m_store ? m_store->metrics() : ZidiUnifiedTitlebarMetrics::environmentDefault());
    }

    QWidget *m_widget;
    std::function<void(const ZidiUnifiedTitlebarMetrics &)> m_apply;
    QPointer<ZidiTitlebarMetricsStore> m_store;
};

} // namespace

ZidiTitlebarMetricsStore::ZidiTitlebarMetricsStore(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ZidiUnifiedTitlebarMetrics>();
}

void ZidiTitlebarMetricsStore::setMetrics(const ZidiUnifiedTitlebarMetrics &metrics)
{
    if (metrics == m_metrics)
        return;
    // Stored before the signal, so a slot that calls metrics() reads the new value.
    m_metrics = metrics;
    Q_EMIT metricsChanged(m_metrics);
}

ZidiTitlebarMetricsStore *ZidiTitlebarMetricsStore::install(QWidget *root, ZidiUnifiedTitlebarMode mode,
                                                            qreal contentLeading, qreal trafficLightGap)
{
    // A second call on the same root returns the first store and ignores the mode and margins
    // passed to it.
    if (ZidiTitlebarMetricsStore *existing = root->findChild<ZidiTitlebarMetricsStore *>(QString(),
                                                                                          Qt::FindDirectChildrenOnly))
        return existing;
    auto *store = new ZidiTitlebarMetricsStore(root);
    auto *observer = new ZidiTitlebarObserver(root);
    observer->mode = mode;
    observer->contentLeading = contentLeading;
    observer->trafficLightGap = trafficLightGap;
    QPointer<ZidiTitlebarMetricsStore> target(store);
    // Set before attach(), which reports at once: a callback assigned later would miss that
    // report, and an equal value is not sent again.
    observer->onMetricsChange = [target](const ZidiUnifiedTitlebarMetrics &metrics) {
        if (target)
            target->setMetrics(metrics);
    };
    // A root that already sits in a window is attached now.
    if (root->parentWidget() || root->isWindow())
        observer->attach(root->window());
    return store;
}

ZidiTitlebarMetricsStore *ZidiTitlebarMetricsStore::nearest(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // Direct children only: a store deeper in a sibling's subtree must not be taken for this
        // widget's.
        if (auto *store = w->findChild<ZidiTitlebarMetricsStore *>(QString(), Qt::FindDirectChildrenOnly))
            return store;
    }
    return nullptr;
}

ZidiUnifiedTitlebarMetrics ZidiTitlebarMetricsStore::metricsFor(const QWidget *widget)
{
    const ZidiTitlebarMetricsStore *store = nearest(widget);
    return store ? store->metrics() : ZidiUnifiedTitlebarMetrics::environmentDefault();
}

void ZidiTitlebarMetricsStore::follow(QWidget *widget, std::function<void(const ZidiUnifiedTitlebarMetrics &)> apply)
{
    new MetricsFollower(widget, std::move(apply));
}
