#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file chores of test set-ups.

// The whole file; empty when it cannot be read.
QByteArray zidiReadFile(const QString &path);

// Writes `content` over `path`, making the missing folders first, then sets
// `permissions` when given. A failure fails the running test.
void zidiWriteFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {});

// The permission bits of `path` (0600, 0700...); -1 when it does not exist.
int zidiFileMode(const QString &path);
