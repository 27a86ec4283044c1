#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Whole-file writes that never leave a half-written file behind, and the
// "keep a file that failed to load" rule shared by every store.
namespace ZidiAtomicFile {

// Whether a write waits for the disk. Files rewritten many times a second
// that lose nothing when a crash drops the last copy (live status, pending
// commands) skip the waits; readers still see the old or the new file whole.
enum class Durability { synced, unsynced };

// What a write does with a symbolic link at the path. The user's own files
// (lists, settings) may be links the user made, to a synced folder say:
// the file the link leads to is written. A file only the application names
// (a lock's mark, a meeting kept beside its recording) is never written
// through a link: whatever is at the path (a link, a FIFO, a device) is
// replaced by the new file, and a folder there is set aside first
// (moveAside()).
enum class AtPath { followLink, replace };

// Writes `data` to a new file in the same folder (created with `mode` from the
// start), fsyncs it (unless unsynced), then renames it over `path`. The
// folder must exist. When `path` is a symbolic link the link stays: the file
// it leads to is replaced, beside itself (AtPath::followLink); or the link
// itself is replaced (AtPath::replace). The error is the system's message.
ZidiExpected<void, QString> write(const QString &path, const QByteArray &data, int mode = 0600,
                                  Durability durability = Durability::synced, AtPath atPath = AtPath::followLink);

// The content of the regular file at `path`, read without following a link
// and without waiting: nothing when there is no file, when something else
// is there (a link, a FIFO, a device, a folder), when it is larger than
// `maxBytes`, or when it cannot be read. For files only the application
// names, where anything else is not one of ours.
std::optional<QByteArray> readRegular(const QString &path, qint64 maxBytes);

// Writes all of `data` to the open descriptor, carrying on after short and
// interrupted writes. False with errno set when the system refused a write.
bool writeAll(int fd, QByteArrayView data);

// Renames `path` to "<path>.unreadable-<UTC time>" so the next save cannot
// overwrite data we failed to read. Returns the new path, empty when there was
// nothing to move or the rename failed.
QString moveAside(const QString &path);

} // namespace ZidiAtomicFile
