#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>

std::optional<ZidiSchedulerCount> ZidiSchedulerCount::of(qint64 pid, qint64 thread)
{
    QFile file(thread == 0 ? QStringLiteral("/proc/%1/schedstat").arg(pid)
                           : QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(thread));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "<ns run> <ns waited for a processor> <time slices>"
    const QByteArrayList fields = file.readLine().trimmed().split(' ');
    bool ran = false;
    bool waited = false;
    ZidiSchedulerCount count{fields.value(0).toLongLong(&ran), fields.value(1).toLongLong(&waited)};
    if (!ran || !waited)
        return std::nullopt;
    return count;
}
