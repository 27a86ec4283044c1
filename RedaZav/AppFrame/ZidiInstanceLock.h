#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Keeps one running copy of an application per data folder, whatever session
// bus (or none) each copy sees: two sessions of one user share the folder,
// not the bus. The lock is flock() on a 0600 file in the folder, held by an
// open descriptor for the life of the process, so the system lets it go
// however the process ends and a killed copy never blocks the next one. The
// descriptor is closed on exec: a child process never keeps the lock after
// the application ended. The file is never removed by us: a copy that removed
// it while another waited to lock it would let a third lock a new file of the
// same name beside them. A file removed or replaced by someone else is found
// out: a lock counts only while the path still names the locked file.
//
// Whoever takes the lock leaves its mark beside it (markFileName(): a token
// new at each taking, of this copy or any other). A copy that lacked the
// lock for a while reads the mark when it takes the lock again: a mark
// other than the one its lists go with says another copy held the folder
// meanwhile, even one that had left the same mark before and took the lock
// again, whatever happened to the folder's files and times
// (ZidiDataFolderGate). Each taking also counts one up from the mark it
// found (taking()), in the line of counts that mark belongs to, so a mark
// with a lower count than this copy's in the same line is one put back from
// a backup, not another copy's. A taking that finds no mark to count on (none
// there, junk, a build's before the count or before lines), or whose count
// would wrap, begins a line of its own: its count then says nothing of age
// against any other line's, and the mark says why it began one. The mark is
// one line, a UUID and the pid, as builds before the count wrote it: the
// count is the UUID's first field (its version 8 says so), the line and why
// it began ride in bits that were random before, and builds before the count
// still read it as a mark, one they had not seen; builds before lines read
// the count alone.
//
// Neither file is ever followed as a link or opened in a way that could
// wait: a link, a FIFO, a folder or a device at the lock file's path makes
// the lock unavailable, and at the mark's path it is no mark and is
// replaced by the next stamp (a folder set aside).
//
// Not thread-safe: one owner calls it (ZidiDataFolderGate serialises the
// writers' calls).
class ZidiInstanceLock
{
public:
    enum class State {
        // Not tried yet.
        none,
        // This process holds the folder.
        held,
        // Another running process holds it.
        heldElsewhere,
        // The folder or its lock file cannot be made or opened (an
        // unwritable folder, a file system without locks, a link, a folder,
        // a FIFO or a device in the file's place); see error().
        unavailable,
    };

    // `afterOpen` runs between opening the lock file and locking it; tests
    // use it to replace the file in that gap.
    explicit ZidiInstanceLock(const QString &folder, std::function<void()> afterOpen = {});
    ~ZidiInstanceLock();
    ZidiInstanceLock(const ZidiInstanceLock &) = delete;
    ZidiInstanceLock &operator=(const ZidiInstanceLock &) = delete;

    static QString fileName() { return QStringLiteral("instance.lock"); }
    static QString markFileName() { return QStringLiteral("instance.holder"); }
    QString folder() const { return m_folder; }
    QString filePath() const;
    QString markPath() const;

    // Makes the folder when it is missing (0700), then takes the lock without
    // waiting and, once held, leaves this copy's mark (stamp()). Writes
    // nothing when the folder and its lock file exist and the lock is
    // another's, so a copy that is refused leaves the folder as it found it.
    // A file that the path no longer names once locked (removed or replaced
    // meanwhile) locks out nobody: the path is opened again.
    State acquire();
    // Before a write: held only while the path still names the locked file.
    // A lock file removed or replaced since is made or opened again and
    // locked, and a lock that could not be taken before is tried again. The
    // mark is left as it is: the caller reads it first, then stamps.
    State confirm();
    // The mark in the folder now; empty when there is none or what is there
    // is no mark (junk, a file too large, a link, a FIFO, a folder).
    QByteArray mark() const;
    // The mark of this copy's current taking of the lock, new each time the
    // lock is taken (also when a lock file removed or replaced meanwhile is
    // taken again by confirm()); empty before the first.
    QByteArray token() const { return m_token; }
    // While held: writes this taking's mark unless it is there already,
    // replacing whatever is at the mark's path. False when it could not be
    // written (a read-only folder).
    bool stamp();
    // Whether `bytes` (a mark file's content) has the form of a mark.
    static bool isMark(const QByteArray &bytes);
    // Why a taking began a line of counts of its own rather than counting on
    // from the mark it found.
    enum class LineStart : quint8 {
        // It counted on: the same line as the mark it found.
        countedOn = 0,
        // It found no mark with a count: none, junk, or a build's before the
        // count.
        noCountFound = 1,
        // The mark it found had a count but no line (a build before lines).
        countWithoutLine = 2,
        // Counting on would have wrapped the count.
        countWouldWrap = 3,
    };
    // Where the taking that left a mark stands among the folder's takings.
    struct Taking
    {
        // One above the count of the mark that taking found, or of its own
        // taking before, whichever is higher.
        quint32 count = 0;
        // The line of counts it belongs to: counts of one line only are
        // comparable. None for a mark of a build before lines.
        std::optional<quint64> line;
        LineStart start = LineStart::countedOn;
    };
    // The taking that left `mark`; none for a mark of a build before the
    // count (or no mark).
    static std::optional<Taking> taking(const QByteArray &mark);
    static std::optional<quint32> takingCount(const QByteArray &mark)
    {
        const std::optional<Taking> found = taking(mark);
        return found ? std::optional(found->count) : std::nullopt;
    }
    // The mark found beside the lock file when the lock was last taken,
    // before this copy's own replaced it; empty when there was none.
    QByteArray markFound() const { return m_markFound; }
    // Lets the lock go (the file stays); the state is none again.
    void release();
    State state() const { return m_state; }
    // Why the lock is unavailable, for the log.
    QString error() const { return m_error; }

private:
    State take();
    // Whether the path names the file open at `fd`.
    bool pathNames(int fd) const;

    QString m_folder;
    std::function<void()> m_afterOpen;
    QByteArray m_token;
    QByteArray m_markFound;
    // The count of this copy's last taking.
    quint32 m_count = 0;
    int m_fd = -1;
    State m_state = State::none;
    QString m_error;
};
