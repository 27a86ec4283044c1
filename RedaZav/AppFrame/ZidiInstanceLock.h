#pragma once

#include <QString>

// Keeps one running copy of an application per data folder, whatever session
// bus (or none) each copy sees: two sessions of one user share the folder,
// not the bus. The lock is flock() on a 0600 file in the folder, held by an
// open descriptor for the life of the process, so the system lets it go
// however the process ends and a killed copy never blocks the next one. The
// descriptor is closed on exec: a child process never keeps the lock after
// the application ended. The file is never removed: a copy that removed it
// while another waited to lock it would let a third lock a new file of the
// same name beside them.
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
        // unwritable folder, a file system without locks); see error().
        unavailable,
    };

    explicit ZidiInstanceLock(const QString &folder);
    ~ZidiInstanceLock();
    ZidiInstanceLock(const ZidiInstanceLock &) = delete;
    ZidiInstanceLock &operator=(const ZidiInstanceLock &) = delete;

    static QString fileName() { return QStringLiteral("instance.lock"); }
    QString filePath() const;

    // Makes the folder when it is missing (0700), then takes the lock without
    // waiting. Writes nothing when the folder and its lock file exist, so a
    // copy that is refused leaves the folder as it found it.
    State acquire();
    State state() const { return m_state; }
    // Why the lock is unavailable, for the log.
    QString error() const { return m_error; }

private:
    QString m_folder;
    int m_fd = -1;
    State m_state = State::none;
    QString m_error;
};
