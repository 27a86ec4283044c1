#include "ZidiProcessIdentity.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveFreshness.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <limits>

#include <unistd.h>

namespace {

struct ProcStat
{
    char state = 0;
    quint64 startTicks = 0;
};

std::optional<ProcStat> readStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.read(4096);
    // The command name stands in parentheses and may hold spaces or ")":
    // the fields that follow start after the last ")".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // State is the 3rd field of the line, the start time the 22nd.
    constexpr qsizetype stateField = 0;
    constexpr qsizetype startField = 19;
    if (fields.size() <= startField || fields.at(stateField).isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(startField).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcStat{fields.at(stateField).at(0), start};
}

} // namespace

ZidiProcessIdentity ZidiProcessIdentity::current()
{
    const qint64 pid = qint64(::getpid());
    return {pid, startTicksOf(pid)};
}

std::optional<quint64> ZidiProcessIdentity::startTicksOf(qint64 pid)
{
    const std::optional<ProcStat> stat = readStat(pid);
    return stat ? std::optional(stat->startTicks) : std::nullopt;
}

std::optional<char> ZidiProcessIdentity::stateOf(qint64 id)
{
    const std::optional<ProcStat> stat = readStat(id);
    return stat ? std::optional(stat->state) : std::nullopt;
}

bool ZidiProcessIdentity::isRunning() const
{
    if (pid <= 0 || pid > std::numeric_limits<qint32>::max())
        return false;
    const std::optional<ProcStat> stat = readStat(pid);
    if (!stat) {
        // No /proc to ask: the pid alone has to do.
        return !QFile::exists(QStringLiteral("/proc/self/stat")) && ZidiLiveFreshness::isPIDAlive(qint32(pid));
    }
    // A killed process its parent has not reaped yet runs no more.
    if (stat->state == 'Z' || stat->state == 'X')
        return false;
    return !startTicks || *startTicks == stat->startTicks;
}

bool ZidiProcessIdentity::isStopped() const
{
    if (!isRunning())
        return false;
    // "T" stopped by a signal, "t" by a tracer.
    const std::optional<ProcStat> stat = readStat(pid);
    return stat && (stat->state == 'T' || stat->state == 't');
}
