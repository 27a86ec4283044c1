#pragma once

#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// A timer source whose time moves only when the test says so. advance() runs
// every wait that falls due, in time order, on the calling thread, with the
// clock set to each wait's due time while its callback runs; callbacks may
// schedule or cancel other waits. The monotonic clock may be read from any
// thread.
class ZidiFakeClock final : public ZidiTimerSource
{
public:
    ZidiFakeClock();
    ~ZidiFakeClock() override;

    double monotonicSeconds() const override;
    ZidiTimerHandle schedule(double seconds, QObject *context, std::function<void()> callback,
                             bool repeating = false) override;

    void advance(double seconds);
    // Waits not yet run or cancelled (repeating ones count until cancelled).
    int pendingCount() const;

private:
    struct Entry
    {
        std::uint64_t id = 0;
        double due = 0.0;
        double interval = 0.0;
        bool repeating = false;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    struct State
    {
        mutable std::mutex mutex;
        double now = 1000.0;
        std::uint64_t nextId = 1;
        std::list<Entry> entries;
    };
    class Handle;

    std::shared_ptr<State> m_state;
};
