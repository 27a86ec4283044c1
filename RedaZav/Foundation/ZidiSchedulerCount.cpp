/*
 * Builds one thread's scheduler figures from three /proc files: run and wait times from schedstat,
 * the state letter from stat, the number of sleeps from status. A file that won't open or a figure
 * that won't parse gives no result at all, so callers never see a half-filled count. The files are
 * read one after another, so the figures are not from a single instant.
 */
#include "RedaZav/Foundation/ZidiSchedulerCount.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <algorithm>

std::optional<ZidiSchedulerCount> ZidiSchedulerCount::of(qint64 pid, qint64 thread)
{
    const QString folder =
        thread == 0 ? QStringLiteral("/proc/%1/").arg(pid) : QStringLiteral("/proc/%1/task/%2/").arg(pid).arg(thread);
    QFile file(folder + QStringLiteral("schedstat"));
    QFile stat(folder + QStringLiteral("stat"));
    QFile status(folder + QStringLiteral("status"));
    if (!file.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "<ns run> <ns waited for a processor> <time slices>"
    const QByteArrayList fields = file.readLine().trimmed().split(' ');
    bool ran = false;
    bool waited = false;
    ZidiSchedulerCount count{fields.value(0).toLongLong(&ran), fields.value(1).toLongLong(&waited)};
    // "<id> (<name>) <state> …": the name may hold spaces and parentheses.
    const QByteArray line = stat.readLine();
    // The last ')' ends the name, and the state letter follows one space later: in "7 (a b) R" the
    // parenthesis is at 6 and the state at 8.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (!ran || !waited || nameEnd < 0 || nameEnd + 2 >= line.size())
        return std::nullopt;
    const char state = line.at(nameEnd + 2);
    count.runnable = state == 'R';
    count.stopped = state == 'T' || state == 't';
    // "voluntary_ctxt_switches:\t<count>", among lines of other counts.
    static const QByteArray sleepsKey = QByteArrayLiteral("voluntary_ctxt_switches:");
    const QByteArrayList lines = status.readAll().split('\n');
    // Matching at the line's start keeps "nonvoluntary_ctxt_switches:" from being taken for this
    // key.
    const auto sleepsLine = std::find_if(lines.cbegin(), lines.cend(),
                                         [](const QByteArray &l) { return l.startsWith(sleepsKey); });
    bool slept = false;
    if (sleepsLine != lines.cend())
        count.sleeps = sleepsLine->mid(sleepsKey.size()).trimmed().toLongLong(&slept);
    if (!slept)
        return std::nullopt;
    return count;
}
