#pragma once

#include <QDateTime>

// Whether a record another process wrote still counts: its timestamp lies
// within `maxAgeSeconds` of `now` on either side (a limit that is not a
// number, or a negative one, accepts nothing), its writer's pid is above 0,
// and that process exists (signal 0 succeeds, or fails with EPERM because it
// belongs to another user). A stale timestamp costs no system call.
// Safe from any thread.
namespace ZidiLiveFreshness {

bool isPIDAlive(qint32 pid);
bool isFresh(const QDateTime &timestamp, qint32 senderPID, const QDateTime &now, double maxAgeSeconds);

} // namespace ZidiLiveFreshness
