#pragma once

#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtGlobal>

#include <vector>

// A limit on how long something may keep us waiting (a server's answer, a
// program's fetch of what we offer), counted only over the time the threads
// that would do it could run: time a thread spent runnable but without a
// processor (the kernel's count, ZidiSchedulerCount), and time a watched
// process or thread was seen stopped (by a signal or a debugger), do not
// count. So a
// program starved on a busy machine, or held still, is not taken for one
// that had its turn and did nothing; for a thread asleep waiting the limit
// is the wall clock's. A wall-clock ceiling still ends a wait whose threads
// are starved for good. A thread or process that can't be read (gone, a
// kernel without the count) counts all time, as a plain timer would.
//
// Counted per span between two looks (each countedMs(), remainingMs() or
// hasExpired() is one): the thread held back most in the span sets what
// goes uncounted, never more than the span. The kernel adds a wait to its
// count only once the thread gets its turn: a thread seen runnable that has
// not run since the last look waited all the span; one that ran early in
// the span and waits since is taken for one that ran. So a caller that
// looks from a timer looks at most lookEveryMs apart, and a tenth of a
// shorter limit apart (nextLookMs() says when).
//
// Not thread-safe: one thread at a time asks.
class ZidiTurnDeadline
{
public:
    static constexpr qint64 lookEveryMs = 200;

    // Runs out after `limitMs` counted, or `ceilingMs` of the wall clock,
    // both from `alreadyMs` ago (that much counts as it is).
    ZidiTurnDeadline(qint64 limitMs, qint64 ceilingMs, qint64 alreadyMs = 0);

    // Thread `thread` of this process (as gettid() names it), from now on;
    // its waits before now are not this deadline's. 0 adds nothing.
    void watch(qint64 thread);
    // Thread `thread`, started since this deadline started, from its
    // start: every wait it had is this deadline's.
    void watchFromItsStart(qint64 thread);
    // The thread of this process that looks: a look later than nextLookMs()
    // said is its time held back too (starved, or stopped by a debugger).
    void watchLookingThread(qint64 thread);
    // Process `pid`, from now on; 0 adds nothing. Which of its threads
    // does the work is not known: its main thread (where a toolkit answers
    // its display connection), and each other one seen asleep, waiting
    // for something that may be what we wait for (a toolkit's reader of
    // that connection). One seen computing through two spans (wanting a
    // processor at both looks, run between them, asleep never), and never
    // asleep, is busy with work of its own: starved, it holds nothing up.
    // Until one is seen so, it counts: one woken by what we asked for
    // wants a processor at every look while it is starved, and may be cut
    // short once in the middle of its work.
    void watchProcess(qint64 pid);
    bool watches(qint64 thread) const;

    // The time counted so far, in milliseconds.
    qint64 countedMs();
    // The limit is counted, or the ceiling reached.
    bool hasExpired();
    // The soonest it can run out from now, in milliseconds; 0 once it has.
    qint64 remainingMs();
    // When a caller's timer is to look next, from the last look (0 once
    // expired).
    qint64 nextLookMs() const;

private:
    struct Thread
    {
        ZidiSchedulerCount count; // at the last look
        // Counted already as waiting: the kernel adds a wait to the count
        // only once the thread gets a processor.
        qint64 creditedNs = 0;
        // Of a watched process: seen asleep, or its main thread (see
        // watchProcess).
        bool mayDoTheWork = false;
        // Of a watched process, not one that may do the work: the spans
        // it was seen computing through (see watchProcess).
        int computedSpans = 0;
    };
    struct Watched
    {
        qint64 pid = 0;
        qint64 thread = 0; // 0: every thread of pid
        bool looks = false;
        QHash<qint64, Thread> threads;
        bool wasStopped = false;
    };

    void add(Watched watched, bool fromItsStart);
    // Reads the counts now and adds what went uncounted since the last look.
    void look();
    // How long `watched` did not get to run in the last `sinceNs`.
    static qint64 heldBackNs(Watched &watched, qint64 sinceNs);
    qint64 wallNs() const;
    // Of the limit or the ceiling, whichever is sooner, as of the last look.
    qint64 leftNs() const;

    qint64 m_limitNs;
    qint64 m_ceilingNs;
    qint64 m_alreadyNs;
    QElapsedTimer m_clock;
    qint64 m_lastLookNs = 0;
    qint64 m_notCountedNs = 0;
    std::vector<Watched> m_watched;
};
