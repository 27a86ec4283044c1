#pragma once

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

#include <sys/resource.h>

// A machine busy on every processor, as a build keeps it, with one program
// at nice 19 among the loops: from crowd() until the object goes.
class ZidiCrowdedMachine
{
public:
    ZidiCrowdedMachine() = default;
    ~ZidiCrowdedMachine()
    {
        for (const auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished();
        }
    }
    ZidiCrowdedMachine(const ZidiCrowdedMachine &) = delete;
    ZidiCrowdedMachine &operator=(const ZidiCrowdedMachine &) = delete;

    // `pid` at nice 19, and a busy loop started per processor; false when
    // either failed.
    bool crowd(qint64 pid)
    {
        if (::setpriority(PRIO_PROCESS, id_t(pid), 19) != 0)
            return false;
        for (int i = QThread::idealThreadCount(); i > 0; --i) {
            m_loops.push_back(std::make_unique<QProcess>());
            m_loops.back()->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (!m_loops.back()->waitForStarted())
                return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};
