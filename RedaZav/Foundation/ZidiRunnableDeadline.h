#pragma once

#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtGlobal>

#include <vector>

// A bound on how long a program is given to do something, counted only over
// the time it could run: time its threads spent waiting, runnable, for a
// processor (ZidiSchedulerCount), and time it was seen stopped (by a signal
// or a debugger), do not count. So a program starved on a busy machine, or
// held still, is not taken for one that had its turn and did nothing. The
// threads of this program that are to see what it did count the same way:
// theirs is the same wait. A ceiling of wall-clock time ends it all the
// same (a program that is hung, or never gets a turn). A process that can't
// be read (gone, a kernel without the count) counts all time, as a plain
// timer would.
//
// Looked at, not signalled: look() reads the counts, and between two looks
// no more time goes uncounted than passed, however many threads waited at
// once. The kernel counts a wait once it is over: a thread runnable at a
// look that has not run since the last one waited all that span; a stop
// seen at either end of the span leaves it all uncounted.
// So the looks are to be at most lookEveryMs apart (nextLookMs() says
// when). One thread only.
class ZidiRunnableDeadline
{
public:
    static constexpr qint64 lookEveryMs = 200;

    // Starts now: `boundMs` of time the watched could run, `ceilingMs` of
    // wall-clock time at most.
    ZidiRunnableDeadline(qint64 boundMs, qint64 ceilingMs);

    // Process `pid`, all of its threads (which one does the work is not
    // known); 0 adds nothing.
    void watchProcess(qint64 pid);
    // Thread `thread` of this program (as gettid() names it), the one that
    // looks: a look later than nextLookMs() said is its time held back too
    // (starved, or stopped by a debugger).
    void watchOwnThread(qint64 thread);

    // Reads the counts now; true once the bound or the ceiling is reached.
    bool look();
    // How long until the next look is due (0 once expired).
    qint64 nextLookMs() const;

private:
    struct Watched
    {
        qint64 pid = 0;
        qint64 thread = 0; // 0: every thread of pid
        struct Thread
        {
            ZidiSchedulerCount count; // at the last look
            // Counted already as waiting: the kernel adds a wait to the
            // count only once the thread gets a processor.
            qint64 creditedNs = 0;
        };
        QHash<qint64, Thread> threads;
        bool wasStopped = false;
    };

    // How long `watched` did not get to run since the last look, `sinceMs`
    // ago; this look came `lateMs` later than planned.
    static qint64 heldBackMs(Watched &watched, qint64 sinceMs, qint64 lateMs);

    QElapsedTimer m_clock;
    qint64 m_boundMs;
    qint64 m_ceilingMs;
    qint64 m_lastLookMs = 0;
    qint64 m_notCountedMs = 0;
    bool m_expired = false;
    std::vector<Watched> m_watched;
};
