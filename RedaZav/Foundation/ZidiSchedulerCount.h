#pragma once

#include <QtGlobal>

#include <optional>

// The kernel's scheduler count of one thread: how long it has run, and how
// long it has waited, runnable, for a processor. Tells a thread that is
// starved on a busy machine from one that waits for something else (a
// program, a server) or is hung. Read from /proc; any thread may ask.
struct ZidiSchedulerCount
{
    qint64 ranNs = 0;
    // Only waits that ended: the kernel adds one once the thread gets its turn.
    qint64 waitedNs = 0;
    // Running or waiting for a processor now, not asleep or stopped.
    bool runnable = false;
    // Held still now by a signal or a debugger: it runs again only once let go.
    bool stopped = false;
    // How many times it went to sleep (gave up its processor to wait).
    qint64 sleeps = 0;

    // Thread `thread` of process `pid`; 0: the process's main thread.
    // Nothing when it cannot be read (gone, or a kernel without the count).
    static std::optional<ZidiSchedulerCount> of(qint64 pid, qint64 thread = 0);
};
