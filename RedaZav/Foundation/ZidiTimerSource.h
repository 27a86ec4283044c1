#pragma once

#include <QObject>

#include <functional>
#include <memory>

// One pending wait handed out by a ZidiTimerSource. Destroying it cancels the
// wait: its callback never runs after that, even when it was already due.
class ZidiTimer
{
public:
    virtual ~ZidiTimer() = default;
};

using ZidiTimerHandle = std::unique_ptr<ZidiTimer>;

// Where timed waits and the monotonic clock come from, so that code with
// seconds-long waits (toasts, HUD dismissal, elapsed ticks, throttles) can be
// driven by a fake clock in tests instead of real time.
//
// `monotonicSeconds()` may be read from any thread (audio callbacks stamp
// their frames with it). `schedule()` and the handles belong to the thread of
// `context`; the callback runs there, never after `context` is destroyed and
// never after its handle is gone.
class ZidiTimerSource
{
public:
    virtual ~ZidiTimerSource() = default;

    // Seconds on a clock that never goes backwards; its zero is arbitrary.
    virtual double monotonicSeconds() const = 0;

    // Runs `callback` after `seconds` (negative or NaN as 0), then every
    // `seconds` again when `repeating` (a repeating interval below 1 ms is
    // taken as 1 ms).
    virtual ZidiTimerHandle schedule(double seconds, QObject *context, std::function<void()> callback,
                                     bool repeating = false) = 0;

    // Real time: QTimer on the context's thread and a steady clock.
    static ZidiTimerSource &system();
};
