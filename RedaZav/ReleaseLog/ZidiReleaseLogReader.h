#pragma once

#include "RedaZav/ReleaseLog/ZidiReleaseLogRecord.h"

#include <QList>
#include <QString>

#include <optional>

// Reads a release log: UTF-8 text, one JSON object per line (LF; a CR before
// it is white space to the JSON reader). A line that cannot be read is
// skipped alone; a file that is missing, unreadable or not valid UTF-8 gives
// an empty list. Nothing is logged or cached. Safe on any thread.
namespace ZidiReleaseLogReader {

// The records of `path`, the last line first. With `app`, only records whose
// app equals it ignoring letter case.
QList<ZidiReleaseLogRecord> load(const QString &path, const std::optional<QString> &app = std::nullopt);
// The same over text already read.
QList<ZidiReleaseLogRecord> parse(QByteArrayView text, const std::optional<QString> &app = std::nullopt);
// The running application's own log, the resource ":/release-log.jsonl".
QList<ZidiReleaseLogRecord> loadBundled(const std::optional<QString> &app);

QString bundledResourcePath();

} // namespace ZidiReleaseLogReader
