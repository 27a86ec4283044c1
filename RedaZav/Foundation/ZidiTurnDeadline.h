#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <vector>

#include <sys/types.h>

// A limit on how long another program (a server's answer, its next buffer)
// may keep us waiting, counting only the time in which our own threads that
// would take what it sends could have run: time a thread spent runnable but
// without a processor (the kernel's count, ZidiSchedulerCount) is no time
// the other program kept us waiting. On a busy machine, where our threads
// get their turn seconds late, the limit stretches by those seconds; for a
// thread asleep waiting (the other program is silent or held still) it is
// the wall clock's. With several threads, the one that waited most sets
// the time counted. A wall-clock ceiling, `wallClockFactor` times the
// limit, still ends a wait whose threads are starved for good.
//
// The kernel adds a wait to its count only once the thread gets its turn:
// a thread seen runnable with no time run since the last look is counted
// as waiting since then.
//
// Threads of this process. Not thread-safe: one thread at a time asks.
class ZidiTurnDeadline
{
public:
    static constexpr qint64 wallClockFactor = 20;

    // Runs out after `limitMs` counted from `alreadyMs` ago (that much of
    // the wall clock counts as it is).
    explicit ZidiTurnDeadline(qint64 limitMs, qint64 alreadyMs = 0);

    // Counts thread `thread` from now on (0: none); its waits before now
    // are not this deadline's.
    void watch(pid_t thread);
    // Counts thread `thread`, started since this deadline started, from
    // its start: every wait it had is this deadline's.
    void watchFromItsStart(pid_t thread);
    bool watches(pid_t thread) const;

    // The time counted so far, in milliseconds.
    qint64 countedMs();
    // The limit is counted, or the wall-clock ceiling reached.
    bool hasExpired();
    // The soonest it can run out from now, in milliseconds; 0 once it has.
    qint64 remainingMs();

private:
    struct Watched
    {
        pid_t thread = 0;
        qint64 startWaitedNs = 0;
        // As of the last look.
        qint64 ranNs = 0;
        qint64 waitedNs = 0;
        qint64 lookedAtNs = 0;
        // Waiting since the last look but one, not yet in the count.
        qint64 waitingSinceNs = -1;
    };

    void add(pid_t thread, bool fromItsStart);
    // Looks at each thread; how long the one that waited most has waited
    // since it is watched, in nanoseconds.
    qint64 longestWaitNs();
    qint64 wallNs() const;

    qint64 m_limitMs;
    qint64 m_alreadyMs;
    QElapsedTimer m_clock;
    std::vector<Watched> m_threads;
};
