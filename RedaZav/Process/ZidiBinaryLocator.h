#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Process/ZidiProcessError.h"

#include <QString>
#include <QStringList>

#include <optional>

// Finds a command-line tool by file name. Candidates, in order: the
// application's resource folder ("<dir>/bin/<name>", then "<dir>/<name>"),
// the caller's folders, /opt/homebrew/bin, /usr/local/bin, /usr/bin, /bin,
// ~/.local/bin, then the absolute entries of PATH (relative entries are
// skipped so a tool is never picked up from whatever the current folder is).
// The first regular file the user may execute wins. Safe from any thread.
namespace ZidiBinaryLocator {

// A regular file (links followed) that this user may execute.
bool isExecutableFile(const QString &path);

QStringList candidatePaths(const QString &name, const QString &resourceDirectory = {},
                           const QStringList &extraSearchDirectories = {});

std::optional<QString> locate(const QString &name, const QString &resourceDirectory = {},
                              const QStringList &extraSearchDirectories = {});

// locate(), with the typed "not found" error callers show to the user.
ZidiExpected<QString, ZidiProcessError> require(const QString &name, const QString &resourceDirectory = {},
                                                const QStringList &extraSearchDirectories = {});

} // namespace ZidiBinaryLocator
