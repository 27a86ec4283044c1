#include "RedaZav/Foundation/ZidiRunnableDeadline.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

ZidiRunnableDeadline::ZidiRunnableDeadline(qint64 boundMs, qint64 ceilingMs)
    : m_boundMs(boundMs), m_ceilingMs(std::max(ceilingMs, boundMs))
{
    m_clock.start();
}

void ZidiRunnableDeadline::watchProcess(qint64 pid)
{
    if (pid <= 0)
        return;
    m_watched.push_back(Watched{pid, 0, {}, false});
    heldBackMs(m_watched.back(), 0, 0);
}

void ZidiRunnableDeadline::watchOwnThread(qint64 thread)
{
    m_watched.push_back(Watched{qint64(::getpid()), thread, {}, false});
    heldBackMs(m_watched.back(), 0, 0);
}

qint64 ZidiRunnableDeadline::heldBackMs(Watched &watched, qint64 sinceMs, qint64 lateMs)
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
    qint64 heldBackNs = 0;
    for (const qint64 id : ids) {
        const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(watched.pid, id);
        if (!count)
            continue;
        // A thread first seen after the first look was made since: all its
        // wait is within the span.
        const auto seen = watched.threads.constFind(id);
        Watched::Thread thread = seen != watched.threads.cend() ? *seen
            : first ? Watched::Thread{*count, 0}
                    : Watched::Thread{{}, 0};
        const qint64 newWaitNs = count->waitedNs - thread.count.waitedNs;
        heldBackNs += std::max<qint64>(newWaitNs - thread.creditedNs, 0);
        thread.creditedNs = std::max<qint64>(thread.creditedNs - newWaitNs, 0);
        // Runnable and not run since the last look: waiting for a processor
        // all the span, which the count shows only once it runs. This
        // program's own thread is the one looking.
        if (watched.thread == 0 && count->ranNs == thread.count.ranNs
            && ZidiProcessIdentity::stateOf(id) == std::optional('R')) {
            heldBackNs += sinceMs * 1000000;
            thread.creditedNs += sinceMs * 1000000;
        } else if (count->ranNs != thread.count.ranNs) {
            thread.creditedNs = 0; // its wait is in the count now
        }
        thread.count = *count;
        watched.threads.insert(id, thread);
    }
    if (watched.thread != 0)
        return std::max(heldBackNs / 1000000, lateMs);
    const std::optional<char> state = ZidiProcessIdentity::stateOf(watched.pid);
    const bool stopped = state && (*state == 'T' || *state == 't');
    const bool spanStopped = stopped || watched.wasStopped;
    watched.wasStopped = stopped;
    return spanStopped ? sinceMs : heldBackNs / 1000000;
}

bool ZidiRunnableDeadline::look()
{
    if (m_expired)
        return true;
    const qint64 planned = nextLookMs();
    const qint64 now = m_clock.elapsed();
    const qint64 since = now - m_lastLookMs;
    // A look later than planned is our own thread held back, starved or
    // stopped: it saw nothing meanwhile.
    const qint64 late = std::max<qint64>(since - planned, 0);
    // Waits of several threads, or of ours and theirs, at once overlap:
    // no more than the span goes uncounted.
    qint64 heldBack = 0;
    for (Watched &watched : m_watched)
        heldBack += heldBackMs(watched, since, late);
    m_notCountedMs += std::min(heldBack, since);
    m_lastLookMs = now;
    m_expired = now >= m_ceilingMs || now - m_notCountedMs >= m_boundMs;
    return m_expired;
}

qint64 ZidiRunnableDeadline::nextLookMs() const
{
    if (m_expired)
        return 0;
    qint64 next = std::min(m_boundMs - (m_lastLookMs - m_notCountedMs), m_ceilingMs - m_lastLookMs);
    if (!m_watched.empty())
        next = std::min(next, lookEveryMs);
    return std::max<qint64>(next, 1);
}
