#pragma once

#include <QMap>
#include <QString>

#include <functional>

// The shared token file "account.json": one JSON object of texts that several
// suite apps read and write. Callers serialise their own threads; the
// changes take a lock on the folder so other processes don't interleave.
namespace ZidiTokenFile {

enum class State {
    missing,
    decoded,
    // A regular file that is not an object of texts (or far too large).
    damaged,
    // Could not be read at all: a folder, no permission.
    unreadable,
};

struct Contents
{
    State state = State::missing;
    QMap<QString, QString> entries;
};

Contents read(const QString &path);

enum class OnDamaged {
    // Move it aside (and log it), then apply the change to an empty map.
    keepAsideAndReplace,
    // Change nothing.
    leaveAlone,
};

// Read-modify-write under the folder lock. An unreadable file is left alone.
// `change` returns whether anything is to be written. False when a write was
// needed and did not happen.
bool update(const QString &path, OnDamaged onDamaged, const std::function<bool(QMap<QString, QString> &)> &change);

} // namespace ZidiTokenFile
