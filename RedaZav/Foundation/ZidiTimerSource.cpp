#include "ZidiTimerSource.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

class SystemTimer final : public ZidiTimer
{
public:
    SystemTimer(double seconds, QObject *context, std::function<void()> callback, bool repeating)
        : m_timer(new QTimer), m_firing(std::make_shared<bool>(false))
    {
        m_timer->moveToThread(context->thread());
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        const double milliseconds = std::isfinite(seconds) && seconds > 0 ? seconds * 1000.0 : 0.0;
        m_timer->setInterval(std::chrono::milliseconds(repeating ? std::max<qint64>(1, qint64(milliseconds))
                                                                 : qint64(std::llround(milliseconds))));
        QObject::connect(m_timer, &QTimer::timeout, context,
                         [firing = m_firing, callback = std::move(callback)] {
                             *firing = true;
                             callback();
                             *firing = false;
                         });
        // Started from the context's thread, where the timer now lives.
        QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::AutoConnection);
    }

    ~SystemTimer() override
    {
        if (!m_timer)
            return;
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        // On its own thread and outside its callback, the timer goes at once:
        // nothing is posted, so a handle released after the event loop has
        // ended (or while Qt discards the events still queued for it, under
        // the lock that posting takes) neither waits for that loop nor
        // deadlocks on it.
        if (m_timer->thread() == QThread::currentThread() && !*m_firing) {
            delete m_timer;
            return;
        }
        // The callback may be the one destroying this handle, or another
        // thread may: stop it from firing again, and let the timer go once
        // control is back in its loop.
        QMetaObject::invokeMethod(m_timer, &QTimer::stop, Qt::AutoConnection);
        m_timer->deleteLater();
    }

private:
    QPointer<QTimer> m_timer;
    // The callback is running (on the timer's thread).
    const std::shared_ptr<bool> m_firing;
};

class SystemTimerSource final : public ZidiTimerSource
{
public:
    double monotonicSeconds() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    ZidiTimerHandle schedule(double seconds, QObject *context, std::function<void()> callback, bool repeating) override
    {
        return std::make_unique<SystemTimer>(seconds, context, std::move(callback), repeating);
    }
};

} // namespace

ZidiTimerSource &ZidiTimerSource::system()
{
    static SystemTimerSource source;
    return source;
}
