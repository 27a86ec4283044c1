#pragma once

#include "RedaZav/Foundation/ZidiTurnDeadline.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// A bound on waiting for an application's answers on the accessibility
// bus, counted over the time it could run (ZidiTurnDeadline), and the time
// the asking thread could: one stopped or starved of the processor has not
// had the time it was given. The asking thread waits in calls that block
// for longer than a look's span may be, so once it is first asked whether
// the bound ran out, a thread of its own looks, as often as the deadline asks.
class TextInjectionTargetTurn
{
public:
    // `pid` 0: no application known, the wall clock's bound.
    TextInjectionTargetTurn(qint64 pid, qint64 limitMs, qint64 ceilingMs);
    ~TextInjectionTargetTurn();
    TextInjectionTargetTurn(const TextInjectionTargetTurn &) = delete;
    TextInjectionTargetTurn &operator=(const TextInjectionTargetTurn &) = delete;

    bool hasExpired();

private:
    void lookUntilEnded();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
    ZidiTurnDeadline m_deadline;
    std::thread m_looker;
};
