#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Whole-file writes that never leave a half-written file behind, and the
// "keep a file that failed to load" rule shared by every store.
namespace ZidiAtomicFile {

// Whether a write waits for the disk. Files rewritten many times a second
// that lose nothing when a crash drops the last copy (live status, pending
// commands) skip the waits; readers still see the old or the new file whole.
enum class Durability { synced, unsynced };

// Writes `data` to a new file in the same folder (created with `mode` from the
// start), fsyncs it (unless unsynced), then renames it over `path`. The
// folder must exist. When `path` is a symbolic link the link stays: the file
// it leads to is replaced, beside itself. The error is the system's message.
ZidiExpected<void, QString> write(const QString &path, const QByteArray &data, int mode = 0600,
                                  Durability durability = Durability::synced);

// Writes all of `data` to the open descriptor, carrying on after short and
// interrupted writes. False with errno set when the system refused a write.
bool writeAll(int fd, QByteArrayView data);

// Renames `path` to "<path>.unreadable-<UTC time>" so the next save cannot
// overwrite data we failed to read. Returns the new path, empty when there was
// nothing to move or the rename failed.
QString moveAside(const QString &path);

} // namespace ZidiAtomicFile
