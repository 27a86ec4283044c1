#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Runs a callback once after a delay, on a thread of the timer's own. The
// speech code uses it for the time limit of a final-text wait and of a
// whisper run; tests hand in their own to fire it by hand.
//
// schedule() may be called from any thread and never blocks. A scheduled
// callback is never cancelled: it must check itself whether it still matters
// (the speech code holds its objects weakly).
class SpeechDeadlineTimer
{
public:
    virtual ~SpeechDeadlineTimer() = default;
    virtual void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) = 0;

    // The process-wide timer thread, started on first use.
    static std::shared_ptr<SpeechDeadlineTimer> shared();
};
