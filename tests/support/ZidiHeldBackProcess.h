#pragma once

#include "tests/support/ZidiCrowdedMachine.h"
#include "tests/support/ZidiProcessorPlacement.h"

#include <vector>

#include <signal.h>
#include <sys/types.h>

// Another program kept from running for a while, as a busy machine or a
// debugger keeps it: stopped, or starved of the processor (at nice 19 on
// one processor beside busy loops at the usual priority). letGo(), or the
// object's end, lets it run again on every processor this test may use.
class ZidiHeldBackProcess
{
public:
    explicit ZidiHeldBackProcess(pid_t pid)
        : m_pid(pid)
        , m_processors(ZidiProcessorPlacement::allowedProcessors())
    {
    }
    ~ZidiHeldBackProcess() { letGo(); }
    ZidiHeldBackProcess(const ZidiHeldBackProcess &) = delete;
    ZidiHeldBackProcess &operator=(const ZidiHeldBackProcess &) = delete;

    // The processor a starved thread is placed on; -1 when none is known.
    int processor() const { return m_processors.empty() ? -1 : m_processors.back(); }

    bool stop() { return ::kill(m_pid, SIGSTOP) == 0; }
    // Busy loops on processor(), where the program or one of its threads
    // placed at nice 19 gets a small share of it.
    bool crowd() { return processor() >= 0 && m_crowded.crowdProcessor(processor(), starvingLoops); }
    // Every thread of the program at nice 19 on a crowded processor().
    bool starve()
    {
        return processor() >= 0 && ZidiProcessorPlacement::placeThreads(m_pid, 19, {processor()}) && crowd();
    }

    void letGo()
    {
        ::kill(m_pid, SIGCONT);
        ZidiProcessorPlacement::placeThreads(m_pid, 0, m_processors);
        m_crowded.end();
    }

private:
    static constexpr int starvingLoops = 6;

    pid_t m_pid;
    std::vector<int> m_processors;
    ZidiCrowdedMachine m_crowded;
};
