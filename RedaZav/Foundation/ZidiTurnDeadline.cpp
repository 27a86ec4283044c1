#include "RedaZav/Foundation/ZidiTurnDeadline.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace {
constexpr qint64 nsPerMs = 1000000;
}

ZidiTurnDeadline::ZidiTurnDeadline(qint64 limitMs, qint64 ceilingMs, qint64 alreadyMs)
    : m_limitNs(limitMs * nsPerMs), m_ceilingNs(std::max(ceilingMs, limitMs) * nsPerMs),
      m_alreadyNs(std::max<qint64>(alreadyMs, 0) * nsPerMs)
{
    m_clock.start();
    m_lastLookNs = m_alreadyNs;
}

qint64 ZidiTurnDeadline::wallNs() const
{
    return m_alreadyNs + m_clock.nsecsElapsed();
}

void ZidiTurnDeadline::watch(qint64 thread)
{
    add(Watched{qint64(::getpid()), thread, false, {}, false}, false);
}

void ZidiTurnDeadline::watchFromItsStart(qint64 thread)
{
    add(Watched{qint64(::getpid()), thread, false, {}, false}, true);
}

void ZidiTurnDeadline::watchLookingThread(qint64 thread)
{
    add(Watched{qint64(::getpid()), thread, true, {}, false}, false);
}

void ZidiTurnDeadline::watchProcess(qint64 pid)
{
    if (pid > 0)
        add(Watched{pid, 0, false, {}, false}, false);
}

bool ZidiTurnDeadline::watches(qint64 thread) const
{
    return std::any_of(m_watched.begin(), m_watched.end(), [thread](const Watched &w) { return w.thread == thread; });
}

void ZidiTurnDeadline::add(Watched watched, bool fromItsStart)
{
    if (watched.pid == 0 || (watched.thread != 0 && watches(watched.thread)))
        return;
    heldBackNs(watched, 0);
    // Its waits since its start, which came after ours, went uncounted at
    // least: they overlap what others waited, so the longest one sets it.
    if (fromItsStart && !watched.threads.isEmpty())
        m_notCountedNs = std::max(m_notCountedNs, std::min(watched.threads.begin()->count.waitedNs,
                                                           m_clock.nsecsElapsed()));
    m_watched.push_back(std::move(watched));
}

qint64 ZidiTurnDeadline::heldBackNs(Watched &watched, qint64 sinceNs)
{
    const bool first = watched.threads.isEmpty();
    QList<qint64> ids;
    if (watched.thread != 0) {
        ids.append(watched.thread);
    } else {
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(watched.pid))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks)
            ids.append(task.toLongLong());
    }
    qint64 longestNs = 0;
    for (const qint64 id : ids) {
        const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(watched.pid, id);
        // A thread gone waits no more: what it waited stays uncounted.
        if (!count)
            continue;
        // A thread of a watched process first seen after the first look
        // started since: all its wait is within the span.
        const auto seen = watched.threads.constFind(id);
        const bool seenBefore = seen != watched.threads.cend();
        Thread thread = seenBefore ? *seen : first ? Thread{*count, 0} : Thread{};
        const qint64 newWaitNs = count->waitedNs - thread.count.waitedNs;
        qint64 heldNs = std::max<qint64>(newWaitNs - thread.creditedNs, 0);
        thread.creditedNs = std::max<qint64>(thread.creditedNs - newWaitNs, 0);
        // Runnable and not run since the last look: waiting for a processor
        // all the span, which the count shows only once it runs. The thread
        // that looks is running.
        if (!watched.looks && count->ranNs == thread.count.ranNs && count->runnable) {
            heldNs += sinceNs;
            thread.creditedNs += sinceNs;
        } else if (count->ranNs != thread.count.ranNs) {
            thread.creditedNs = 0; // its wait is in the count now
        }
        // Held still (by a debugger, or a signal to it alone) at either
        // look: it could not run, whatever it was waiting for.
        if (count->stopped || thread.count.stopped)
            heldNs = std::max(heldNs, sinceNs);
        const bool slept = !count->runnable || count->sleeps != thread.count.sleeps;
        const bool computedThroughTheSpan =
            seenBefore && thread.count.runnable && !slept && count->ranNs != thread.count.ranNs;
        thread.count = *count;
        thread.mayDoTheWork = thread.mayDoTheWork || id == watched.pid || slept;
        thread.computedSpans += computedThroughTheSpan ? 1 : 0;
        const bool busy = !thread.mayDoTheWork && thread.computedSpans >= 2;
        watched.threads.insert(id, thread);
        if (watched.thread != 0 || !busy)
            longestNs = std::max(longestNs, heldNs);
    }
    if (watched.thread != 0)
        return longestNs;
    const std::optional<char> state = ZidiProcessIdentity::stateOf(watched.pid);
    const bool stopped = state && (*state == 'T' || *state == 't');
    const bool spanStopped = stopped || watched.wasStopped;
    watched.wasStopped = stopped;
    return spanStopped ? sinceNs : longestNs;
}

void ZidiTurnDeadline::look()
{
    const qint64 plannedNs = nextLookMs() * nsPerMs;
    const qint64 now = wallNs();
    const qint64 sinceNs = now - m_lastLookNs;
    // A look later than planned is the looking thread held back, starved
    // or stopped: it saw nothing meanwhile.
    const qint64 lateNs = std::max<qint64>(sinceNs - plannedNs, 0);
    qint64 longestNs = 0;
    for (Watched &watched : m_watched)
        longestNs = std::max(longestNs, std::max(heldBackNs(watched, sinceNs), watched.looks ? lateNs : 0));
    // Waits of several threads at once overlap: no more than the span goes
    // uncounted.
    m_notCountedNs += std::min(longestNs, sinceNs);
    m_lastLookNs = now;
}

qint64 ZidiTurnDeadline::countedMs()
{
    look();
    return std::max<qint64>(m_lastLookNs - m_notCountedNs, 0) / nsPerMs;
}

qint64 ZidiTurnDeadline::leftNs() const
{
    return std::min(m_limitNs - (m_lastLookNs - m_notCountedNs), m_ceilingNs - m_lastLookNs);
}

qint64 ZidiTurnDeadline::remainingMs()
{
    look();
    return std::max<qint64>((leftNs() + nsPerMs - 1) / nsPerMs, 0);
}

bool ZidiTurnDeadline::hasExpired()
{
    return remainingMs() == 0;
}

qint64 ZidiTurnDeadline::nextLookMs() const
{
    const qint64 next = std::max<qint64>((leftNs() + nsPerMs - 1) / nsPerMs, 0);
    // A thread that ran in a span and waits since shows its wait only once
    // it runs again: no one span may decide a short limit.
    const qint64 every = std::clamp<qint64>(m_limitNs / nsPerMs / 10, 1, lookEveryMs);
    return m_watched.empty() ? next : std::min(next, every);
}
