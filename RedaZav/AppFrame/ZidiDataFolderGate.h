#pragma once

#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QString>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QObject;
class ZidiInstanceLock;

// The one answer every writer of an application's data folder asks before it
// writes there: the folder's lock is ours. A copy that could not take the
// lock at launch (a folder read-only then, a link or a folder in the lock
// file's place, a file system without locks) writes nothing there until it
// holds it, and tries to take it again at each write; a lock file removed or
// replaced while held is made again and taken, at the next write or as soon
// as the folder is seen to change. While it lacks the lock it also tries
// every few seconds without a write, so that another copy which takes the
// lock meanwhile is found while it runs, not after it wrote and quit (this
// copy's lists would then go back over the other's). When the lock turns out
// to be another running copy's, this copy writes nothing there any more and
// is told once.
//
// One gate per process, installed by main() for the rest of the process's
// life; without one (tests, tools) every write is allowed. mayWrite() may be called
// from any thread; the gate is made and destroyed on the GUI thread.
class ZidiDataFolderGate
{
public:
    // Gates writes into `lock`'s folder. `onHeldElsewhere` runs once, queued
    // to the thread that made the gate, when another copy holds the lock.
    ZidiDataFolderGate(ZidiInstanceLock &lock, std::function<void()> onHeldElsewhere,
                       ZidiTimerSource &clock = ZidiTimerSource::system());
    ~ZidiDataFolderGate();
    ZidiDataFolderGate(const ZidiDataFolderGate &) = delete;
    ZidiDataFolderGate &operator=(const ZidiDataFolderGate &) = delete;

    // True when `path` (a file or folder about to be made, written, renamed or
    // removed) lies outside the gated folder, no gate is installed, or this
    // process holds the folder's lock now.
    static bool mayWrite(const QString &path);

    // How often the lock is tried while it is not held.
    static constexpr double retrySeconds = 5.0;

private:
    // Under the process-wide mutex.
    bool allowsLocked();
    void watchFolder();
    void retryUntilHeld();

    ZidiInstanceLock &m_lock;
    const QString m_folder;
    const std::function<void()> m_onHeldElsewhere;
    bool m_refused = false;
    bool m_watching = false;
    // Lives on the gate's thread: queued calls through it are dropped once
    // the gate is gone.
    std::unique_ptr<QObject> m_context;
    QFileSystemWatcher *m_watcher = nullptr;
    ZidiTimerSource &m_clock;
    ZidiTimerHandle m_retry;
};
