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
    // The scheduler's state letter of process or thread `id` as /proc shows
    // it now ('R' running or waiting for a processor, 'S' asleep, 'D' in
    // the disk's wait, 't' held by a debugger, …); nothing when there is no
    // such process (or /proc cannot be read).
    static std::optional<char> stateOf(qint64 id);

    // The process still runs: the pid exists, is no zombie, and started when
    // recorded (when both starts are known).
    bool isRunning() const;
    // The process is held still: it still runs (as isRunning says) but is
    // stopped, by a signal (SIGSTOP, a terminal's Ctrl+Z) or by a debugger,
    // and answers nothing until it is let go on. A process that waits on a
    // disk, a network or another program, or that gets no processor on a
    // busy machine, is not.
    bool isStopped() const;

    friend bool operator==(const ZidiProcessIdentity &, const ZidiProcessIdentity &) = default;
};
