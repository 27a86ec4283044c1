#pragma once

#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QObject;
class ZidiInstanceLock;

// The one answer every writer of an application's data folder asks before it
// writes there: the folder's lock is ours. A copy without the lock writes
// nothing there, whether it could not take it at launch (a folder read-only
// then, a link or a folder in the lock file's place, a file system without
// locks) or lost it while it ran (the lock file turned into a link or a
// folder and not made again). Either way it tries to take the lock again at
// each write, whenever the folder is seen to change, and every few seconds,
// so that another copy which takes the lock meanwhile is found while it
// runs, not after it wrote and quit (this copy's lists would then go back
// over the other's). A lock file removed or replaced while held is made
// again and taken at once.
//
// When the lock turns out to be another running copy's, this copy writes
// nothing there any more and is told once. It is told the same when it
// takes the lock back and finds a mark other than the one its lists go
// with beside it (see ZidiInstanceLock): another copy held the lock
// meanwhile and may have written there, so this copy's lists may be stale; before it lets the lock
// go, it may add what it made meanwhile to the lists on disk. Nothing else counts:
// files and times of the folder change for many reasons (this copy's own
// writes, a backup tool, a file saved there by the user). While this copy
// holds the lock no other can, so a mark changed then (a backup put back,
// junk, a link or a pipe in its place) is replaced by this copy's own at
// once, and is never read as another copy's. A mark older than this copy's
// own (a lower count in the same line: ZidiInstanceLock::taking()) is data
// put back from a backup, also when the lock file was made anew with it: no
// other copy's either. A mark that cannot be so dated (a count of another
// line, as when the copy that left it found no readable mark or its count
// would have wrapped; a build's before lines) is taken as another copy's: a
// needless notice loses nothing, a list written over another's would. So is
// no mark at all (gone, junk) for a copy that never held the lock and whose
// lists went with another copy's mark. Which it decided, and why, goes to
// the log.
//
// The mark on disk names the last copy that wrote the lists: a copy that
// found another's mark writes its own beside the lock before it adds its
// items there (whileAddingOwn()), so that the other, taking the lock back,
// is told in turn and adds its items to these instead of writing over them.
//
// One gate per process, installed by main() for the rest of the process's
// life; without one (tests, tools) every write is allowed. mayWrite() may be called
// from any thread; the gate is made and destroyed on the GUI thread.
class ZidiDataFolderGate
{
public:
    // Gates writes into `lock`'s folder. `onHeldElsewhere` runs once, queued
    // to the thread that made the gate, when another copy holds the lock.
    // When it runs because another copy's mark was found (changedMeanwhile),
    // this copy still holds the lock until it returns, so that it may add
    // what it made meanwhile to the lists on disk (whileAddingOwn()).
    ZidiDataFolderGate(ZidiInstanceLock &lock, std::function<void()> onHeldElsewhere,
                       ZidiTimerSource &clock = ZidiTimerSource::system());
    ~ZidiDataFolderGate();
    ZidiDataFolderGate(const ZidiDataFolderGate &) = delete;
    ZidiDataFolderGate &operator=(const ZidiDataFolderGate &) = delete;

    // True when `path` (a file or folder about to be made, written, renamed or
    // removed) lies outside the gated folder, no gate is installed, or this
    // process holds the folder's lock now.
    static bool mayWrite(const QString &path);

    // Runs `work` with writes allowed on this thread, during the
    // onHeldElsewhere call of a copy that found another copy's mark, which
    // still holds the lock: the work reads the lists afresh and adds only
    // what this copy made meanwhile, by id, changing nothing of the other
    // copy's. Any other write there (a retried save of a whole list) stays
    // refused. This copy's mark goes beside the lock before the work's
    // first write (and only then: a copy with nothing to add leaves the
    // other's mark), or the write is refused too. False, and `work` not run,
    // in any other case.
    static bool whileAddingOwn(const std::function<void()> &work);

    // `callback` runs, queued to the installed gate's thread, each time the
    // process takes the lock after lacking it: what waited for the lock goes
    // out then, without waiting for a write of its own. The number returned
    // takes it off again; once that returns, the callback is not running and
    // never runs again. Any thread.
    static int addTakenListener(std::function<void()> callback);
    static void removeTakenListener(int id);

    // Why the installed gate refuses every write for good, if it does.
    enum class Refusal {
        none,
        // Another running copy holds the lock.
        heldElsewhere,
        // The lock was taken back, but another copy had held it since this
        // copy lacked it, and may have written there meanwhile.
        changedMeanwhile,
    };
    static Refusal refusal();

    // Where the gate's decisions about a mark found when it takes the lock
    // back go (the application's log), called on the gate's thread with
    // no lock of the gate's held; the Qt category `vozozodod.datafolder`
    // has them too. Set on the gate's thread.
    void setLog(std::function<void(QtMsgType, const QString &)> log) { m_log = std::move(log); }

    // How often the lock is tried while it is not held.
    static constexpr double retrySeconds = 5.0;

private:
    // Under the process-wide mutex.
    bool allowsLocked();
    // Stamps the lock's mark and remembers it as this copy's.
    bool stampOwn();
    // Remembers `mark` (when there is one) as this copy's or as one found
    // before its own.
    void noteKnown(const QByteArray &mark);
    // Whether `found`, taken with the lock, is older than this copy's lists,
    // and why, for the log.
    struct Dating
    {
        bool older = false;
        QString why;
    };
    Dating date(const QByteArray &found) const;
    // Logs `message` on the gate's thread, outside its lock: the log's
    // writer asks the gate itself.
    void report(QtMsgType type, const QString &message);
    void watchFolder();
    // On the gate's thread.
    void retryUntilHeld();
    void addOwnThenLetGo();
    static void tellTaken();

    ZidiInstanceLock &m_lock;
    const QString m_folder;
    const std::function<void()> m_onHeldElsewhere;
    Refusal m_refusal = Refusal::none;
    // The holder's mark this copy's lists go with, kept while it lacks the
    // lock (from launch, or since it lost it); compared with the mark found
    // when the lock is taken.
    std::optional<QByteArray> m_markWithoutLock;
    // The mark found when the lock was last taken: what this copy's lists
    // go with should it lose the lock before its own mark could be written.
    QByteArray m_markWhenTaken;
    // This copy's mark is beside the lock it holds.
    bool m_stamped = false;
    // Every mark this copy has left (one per taking), and every one it found
    // when it took the lock and took as no other copy's: none of them can
    // name a later writer.
    QSet<QByteArray> m_knownMarks;
    // The highest count of a mark this copy has left, by line.
    QHash<quint64, quint32> m_listsCounts;
    std::function<void(QtMsgType, const QString &)> m_log;
    // Lives on the gate's thread: queued calls through it are dropped once
    // the gate is gone.
    std::unique_ptr<QObject> m_context;
    QFileSystemWatcher *m_watcher = nullptr;
    ZidiTimerSource &m_clock;
    ZidiTimerHandle m_retry;
};
