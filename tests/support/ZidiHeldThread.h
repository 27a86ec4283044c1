// One thread of a running process held still, as a debugger holds it and as
// a stalled thread is: it gets no processor time until it is let go, while
// the rest of its process runs on. It is held in its own work, never inside
// the C library with a lock of the allocator that its process's other
// threads then wait for. A process may not trace its own threads,
// so the helper program zidi_thread_holder holds it (link vz_thread_holder).
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

class ZidiHeldThread
{
public:
    ZidiHeldThread() = default;
    ~ZidiHeldThread() { release(); }
    ZidiHeldThread(const ZidiHeldThread &) = delete;
    ZidiHeldThread &operator=(const ZidiHeldThread &) = delete;

    // The threads of process `pid` with that name (as the system lists it).
    static QList<pid_t> threadsNamed(qint64 pid, const QString &name)
    {
        QList<pid_t> threads;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &entry : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + entry + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
                threads.append(pid_t(entry.toInt()));
        }
        return threads;
    }

    // The processor time thread `thread` of process `pid` has had, in
    // nanoseconds; -1 once it has ended.
    static qint64 processorTime(qint64 pid, pid_t thread)
    {
        QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(thread));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const qint64 time = schedstat.readAll().split(' ').value(0).toLongLong(&ok);
        return ok ? time : -1;
    }

    // Holds thread `thread` of process `pid`: true once it has stopped.
    // With `longestSeconds`, it is let go by then whatever this process
    // does: a thread held inside a lock that this one's thread then waits
    // for is let go all the same.
    bool hold(qint64 pid, pid_t thread, int longestSeconds = 0)
    {
        m_pid = pid;
        m_thread = thread;
        // Where only a process's ancestors may trace it, this one lets its
        // helper trace a thread of its own.
        if (pid == qint64(getpid()))
            prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        m_holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (longestSeconds > 0)
            m_holder.start(QStringLiteral("timeout"), {QString::number(longestSeconds),
                                                       QStringLiteral(ZIDI_THREAD_HOLDER_PATH), QString::number(thread)});
        else
            m_holder.start(QStringLiteral(ZIDI_THREAD_HOLDER_PATH), {QString::number(thread)});
        return m_holder.waitForStarted()
            && QTest::qWaitFor([this] { return m_holder.canReadLine() || m_holder.state() == QProcess::NotRunning; },
                               20000)
            && m_holder.readLine().trimmed() == "held" && isHeld();
    }

    // Whether the thread is stopped by its holder now.
    bool isHeld() const { return state() == u't'; }
    // Whether the thread has ended.
    bool hasEnded() const { return state().isNull(); }

    // Lets the thread go on; true once it runs again (or has ended).
    bool release()
    {
        if (m_holder.state() == QProcess::NotRunning)
            return true;
        m_holder.closeWriteChannel();
        // One that `timeout` ended let the thread go too.
        return m_holder.waitForFinished(20000) && (m_holder.exitCode() == 0 || m_holder.exitCode() == 124);
    }

private:
    // The thread's state letter (R running, S sleeping, t stopped by its
    // tracer, …); none once it has ended.
    QChar state() const
    {
        QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(m_pid).arg(m_thread));
        if (!stat.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end < 0 || end + 2 >= line.size() ? QChar() : QChar(char16_t(line.at(end + 2)));
    }

    qint64 m_pid = 0;
    pid_t m_thread = 0;
    QProcess m_holder;
};
