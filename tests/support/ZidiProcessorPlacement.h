// Where threads run and how much of a processor they get: the processors a
// test may use, threads pinned to some of them at a priority, and a thread
// that keeps one processor to itself, as a busy machine leaves a program
// without a turn.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace ZidiProcessorPlacement {

inline cpu_set_t processorSet(const std::vector<int> &processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : processors)
        CPU_SET(cpu, &set);
    return set;
}

// The processors this test may run on.
inline std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                processors.push_back(cpu);
    return processors;
}

// Thread `thread` (of any process; 0: the calling one) on `processors`;
// what it starts inherits them.
inline bool pinThread(pid_t thread, const std::vector<int> &processors)
{
    const cpu_set_t set = processorSet(processors);
    return sched_setaffinity(thread, sizeof(set), &set) == 0;
}

inline bool pinThisThread(const std::vector<int> &processors)
{
    return pinThread(0, processors);
}

// Every thread of process `pid` at `nice`, on `processors`: a thread made
// later takes what the thread that made it has.
inline bool placeThreads(qint64 pid, int nice, const std::vector<int> &processors)
{
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool placed = !threads.isEmpty();
    for (const QString &thread : threads) {
        const auto tid = static_cast<pid_t>(thread.toLongLong());
        placed &= setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 && pinThread(tid, processors);
    }
    return placed;
}

// A thread of this process that keeps processor `cpu` busy at a real-time
// priority from start() until it goes: any thread of ordinary priority on
// that processor alone stays runnable and waits for a turn, which it gets
// only when the system's share for ordinary threads comes round (by
// default the last twentieth of each second).
class Hog
{
public:
    Hog() = default;
    ~Hog() { stop(); }
    Hog(const Hog &) = delete;
    Hog &operator=(const Hog &) = delete;

    // False when the thread could not take the processor (a real-time
    // priority needs the right to it).
    bool start(int cpu)
    {
        m_thread = std::thread([this, cpu] {
            const cpu_set_t set = processorSet({cpu});
            sched_param priority{};
            priority.sched_priority = 1;
            const bool placed = pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0
                && pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
            m_state.store(placed ? busy : refused);
            m_state.notify_all();
            while (placed && m_state.load(std::memory_order_relaxed) == busy) {
            }
        });
        m_state.wait(idle);
        return m_state.load() == busy;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_state.store(stopped);
        m_thread.join();
    }

private:
    enum State { idle, busy, refused, stopped };
    std::atomic<State> m_state{idle};
    std::thread m_thread;
};

} // namespace ZidiProcessorPlacement
