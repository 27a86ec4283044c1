#include "RedaZav/Foundation/ZidiTurnDeadline.h"

#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <algorithm>

#include <unistd.h>

ZidiTurnDeadline::ZidiTurnDeadline(qint64 limitMs, qint64 alreadyMs)
    : m_limitMs(limitMs), m_alreadyMs(std::max<qint64>(alreadyMs, 0))
{
    m_clock.start();
}

void ZidiTurnDeadline::watch(pid_t thread)
{
    add(thread, false);
}

void ZidiTurnDeadline::watchFromItsStart(pid_t thread)
{
    add(thread, true);
}

bool ZidiTurnDeadline::watches(pid_t thread) const
{
    return std::any_of(m_threads.begin(), m_threads.end(), [thread](const Watched &w) { return w.thread == thread; });
}

void ZidiTurnDeadline::add(pid_t thread, bool fromItsStart)
{
    if (thread == 0 || watches(thread))
        return;
    Watched watched;
    watched.thread = thread;
    watched.lookedAtNs = wallNs();
    if (const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(getpid(), thread)) {
        watched.ranNs = count->ranNs;
        watched.waitedNs = count->waitedNs;
    }
    if (!fromItsStart)
        watched.startWaitedNs = watched.waitedNs;
    m_threads.push_back(watched);
}

qint64 ZidiTurnDeadline::wallNs() const
{
    return m_clock.nsecsElapsed();
}

qint64 ZidiTurnDeadline::longestWaitNs()
{
    qint64 longest = 0;
    for (Watched &w : m_threads) {
        const qint64 now = wallNs();
        // A thread gone waits no more: what it waited stays counted.
        if (const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(getpid(), w.thread)) {
            const bool progressed = count->ranNs != w.ranNs || count->waitedNs != w.waitedNs;
            if (progressed || !count->runnable)
                w.waitingSinceNs = -1;
            else if (w.waitingSinceNs < 0)
                w.waitingSinceNs = w.lookedAtNs;
            w.ranNs = count->ranNs;
            w.waitedNs = count->waitedNs;
            w.lookedAtNs = now;
        }
        const qint64 waiting = w.waitingSinceNs >= 0 ? now - w.waitingSinceNs : 0;
        longest = std::max(longest, w.waitedNs - w.startWaitedNs + waiting);
    }
    return longest;
}

qint64 ZidiTurnDeadline::countedMs()
{
    const qint64 wall = wallNs();
    return m_alreadyMs + std::max<qint64>(wall - longestWaitNs(), 0) / 1000000;
}

bool ZidiTurnDeadline::hasExpired()
{
    return remainingMs() == 0;
}

qint64 ZidiTurnDeadline::remainingMs()
{
    const qint64 wallMs = m_alreadyMs + wallNs() / 1000000;
    const qint64 toCeiling = m_limitMs * wallClockFactor - wallMs;
    const qint64 toLimit = m_limitMs - countedMs();
    return std::max<qint64>(std::min(toCeiling, toLimit), 0);
}
