#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Small file chores of test set-ups.

// The whole file; empty when it cannot be read.
QByteArray zidiReadFile(const QString &path);

// Writes `content` over `path`, making the missing folders first, then sets
// `permissions` when given. A failure fails the running test.
void zidiWriteFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {});

// The permission bits of `path` (0600, 0700...); -1 when it does not exist.
int zidiFileMode(const QString &path);

// What the file at `path` turns into, in one step, for a test of the data
// folder's lock.
enum class ZidiPathTrouble {
    // A symbolic link to nothing.
    danglingLink,
    // An empty folder.
    folder,
    // A FIFO that nobody writes to: opening it to read waits, unless told not to.
    pipe,
};
// Puts `trouble` where `path` is in one step (a rename; an exchange for a
// folder), as a user tidying up or a sync tool may; what was there is gone.
// False when that failed.
bool zidiSwapForTrouble(const QString &path, ZidiPathTrouble trouble);

// The files process `pid` holds an flock on, as the system's lock table
// names them: zidiLockTableName() of each.
QStringList zidiFlockedFiles(qint64 pid);
// The lock table's name ("<major>:<minor>:<inode>") of what `path` names
// now, not followed when it is a link; empty when nothing is there.
QString zidiLockTableName(const QString &path);
