#pragma once

#include "tests/support/ZidiProcessorPlacement.h"

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

#include <sys/resource.h>

// A machine busy on every processor, as a build keeps it, with one program
// at nice 19 among the loops: from crowd() until end() or the object goes.
// Or one processor busy (crowdProcessor()): a thread at nice 19 placed
// there gets a small share of it.
class ZidiCrowdedMachine
{
public:
    ZidiCrowdedMachine() = default;
    ~ZidiCrowdedMachine() { end(); }
    ZidiCrowdedMachine(const ZidiCrowdedMachine &) = delete;
    ZidiCrowdedMachine &operator=(const ZidiCrowdedMachine &) = delete;

    // `pid` at nice 19, and a busy loop started per processor; false when
    // either failed.
    bool crowd(qint64 pid)
    {
        if (::setpriority(PRIO_PROCESS, id_t(pid), 19) != 0)
            return false;
        for (int i = QThread::idealThreadCount(); i > 0; --i) {
            if (!startLoop())
                return false;
        }
        return true;
    }

    // `loops` busy loops at the usual priority on processor `cpu` alone;
    // false when one could not start or be placed there.
    bool crowdProcessor(int cpu, int loops)
    {
        for (int i = 0; i < loops; ++i) {
            if (!startLoop() || !ZidiProcessorPlacement::pinThread(pid_t(m_loops.back()->processId()), {cpu}))
                return false;
        }
        return true;
    }

    // How a loop ended before end() (killed by someone else, failed to
    // run); empty while every loop runs.
    QString endedLoop() const
    {
        for (const auto &loop : m_loops) {
            if (loop->state() != QProcess::Running)
                return QStringLiteral("exit code %1, %2").arg(loop->exitCode()).arg(loop->errorString());
        }
        return {};
    }

    void end()
    {
        for (const auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished();
        }
        m_loops.clear();
    }

private:
    bool startLoop()
    {
        m_loops.push_back(std::make_unique<QProcess>());
        m_loops.back()->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        return m_loops.back()->waitForStarted();
    }

    std::vector<std::unique_ptr<QProcess>> m_loops;
};
