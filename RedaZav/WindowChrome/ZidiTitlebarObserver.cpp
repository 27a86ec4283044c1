/*
 * Follows the window that contains this zero-size widget and passes its title-bar metrics to a
 * callback. Parent changes and shows of the widget lead to attach(), which moves the event filter
 * from the old window to the new one, then configures and measures the new one; later events of
 * that window measure again through the filter. The public mode, margins and callback are read
 * when attach() or a report runs, so they should be set first.
 */
#include "ZidiTitlebarObserver.h"

#include "RedaZav/WindowChrome/ZidiUnifiedTitlebar.h"

#include <QEvent>
#include <QTimer>

ZidiTitlebarObserver::ZidiTitlebarObserver(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

ZidiTitlebarObserver::~ZidiTitlebarObserver()
{
    clearObservers();
}

void ZidiTitlebarObserver::attach(QWidget *window)
{
    if (m_observedWindow) {
        if (!window) {
            clearObservers();
            m_observedWindow = nullptr;
            return;
        }
        if (window == m_observedWindow) {
            reportCurrentMetrics();
            return;
        }
    } else if (!window) {
        return;
    }
    clearObservers();
    m_observedWindow = window;
    ZidiUnifiedTitlebar::configure(window, mode);
    window->installEventFilter(this);
    reportCurrentMetrics();
    // Once more when the window has settled (a window manager may change
    // its state right after mapping it).
    QTimer::singleShot(0, this, [this] { reportCurrentMetrics(); });
}

void ZidiTitlebarObserver::reportCurrentMetrics()
{
    if (!m_observedWindow)
        return;
    const ZidiUnifiedTitlebarMetrics metrics =
        ZidiUnifiedTitlebar::measure(m_observedWindow, contentLeading, trafficLightGap);
    if (m_lastReported && *m_lastReported == metrics)
        return;
    // Recorded before the callback runs, so a re-entrant report of the same value stops at the
    // comparison above. It is not reset for a new window.
    m_lastReported = metrics;
    if (onMetricsChange)
        onMetricsChange(metrics);
}

void ZidiTitlebarObserver::clearObservers()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

// A widget without a parent is its own window(), so null is passed instead to keep the observer
// from watching itself.
bool ZidiTitlebarObserver::event(QEvent *event)
{
    // Landing in a window, or leaving one, happens by reparenting this
    // widget or one of its ancestors; the next show tells the latter.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        attach(parentWidget() ? window() : nullptr);
    return QWidget::event(event);
}

bool ZidiTitlebarObserver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedWindow) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            reportCurrentMetrics();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
