#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>

std::optional<ZidiSchedulerCount> ZidiSchedulerCount::of(qint64 pid, qint64 thread)
{
    const QString folder =
        thread == 0 ? QStringLiteral("/proc/%1/").arg(pid) : QStringLiteral("/proc/%1/task/%2/").arg(pid).arg(thread);
    QFile file(folder + QStringLiteral("schedstat"));
    QFile stat(folder + QStringLiteral("stat"));
    if (!file.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "<ns run> <ns waited for a processor> <time slices>"
    const QByteArrayList fields = file.readLine().trimmed().split(' ');
    bool ran = false;
    bool waited = false;
    ZidiSchedulerCount count{fields.value(0).toLongLong(&ran), fields.value(1).toLongLong(&waited)};
    // "<id> (<name>) <state> …": the name may hold spaces and parentheses.
    const QByteArray line = stat.readLine();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (!ran || !waited || nameEnd < 0 || nameEnd + 2 >= line.size())
        return std::nullopt;
    count.runnable = line.at(nameEnd + 2) == 'R';
    return count;
}
