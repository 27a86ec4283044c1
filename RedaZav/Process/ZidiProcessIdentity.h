#pragma once

#include <QtGlobal>

#include <optional>

// A process as another process can check it later: its pid and the moment it
// started (in clock ticks after boot, from /proc/<pid>/stat), so that a pid
// the system gave to a new process since does not pass for the old one.
// Plain value; safe from any thread.
struct ZidiProcessIdentity
{
    qint64 pid = 0;
    // Absent when /proc could not tell it (the check then trusts the pid).
    std::optional<quint64> startTicks;

    static ZidiProcessIdentity current();
    // The start of process `pid` as /proc shows it now; nothing when there is
    // no such process (or /proc cannot be read).
    static std::optional<quint64> startTicksOf(qint64 pid);

    // The processor time process `pid` has had so far, all its threads,
    // user and system, in clock ticks; nothing when there is no such
    // process. A process that stopped, or waits on a disk or a network,
    // gets none.
    static std::optional<quint64> processorTicksOf(qint64 pid);

    // The process still runs: the pid exists, is no zombie, and started when
    // recorded (when both starts are known).
    bool isRunning() const;

    friend bool operator==(const ZidiProcessIdentity &, const ZidiProcessIdentity &) = default;
};
