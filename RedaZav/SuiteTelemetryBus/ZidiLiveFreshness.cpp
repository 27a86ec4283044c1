/*
 * Judges another process's record by clock distance first and by probing its writer second.
 */
#include "ZidiLiveFreshness.h"

#include <cerrno>
#include <cmath>

#include <signal.h>

namespace ZidiLiveFreshness {

bool isPIDAlive(qint32 pid)
{
    // To kill, 0 and negative pids mean process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool isFresh(const QDateTime &timestamp, qint32 senderPID, const QDateTime &now, double maxAgeSeconds)
{
    if (!timestamp.isValid() || !now.isValid())
        return false;
    const double distance = std::fabs(double(now.msecsTo(timestamp)) / 1000.0);
    if (!(distance <= maxAgeSeconds))
        return false;
    return isPIDAlive(senderPID);
}

} // namespace ZidiLiveFreshness
