#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

// A stop button for running tools, shared (by std::shared_ptr) between the
// thread that runs a tool and the thread that cancels it. Safe from any thread.
//
// Cancelling is final: the token never resets, and every later run given it
// fails with ZidiProcessError::Cancelled before starting anything. A running
// tool's whole process group gets SIGTERM at once and SIGKILL if it is still
// there after a short grace; a tool that starts after the cancel arrived is
// stopped the same way as soon as it exists.
class ZidiProcessCancellation
{
public:
    ZidiProcessCancellation() = default;
    ZidiProcessCancellation(const ZidiProcessCancellation &) = delete;
    ZidiProcessCancellation &operator=(const ZidiProcessCancellation &) = delete;

    bool isCancelled() const;
    void cancel();

private:
    friend class ZidiProcessRun;

    struct Attachment
    {
        pid_t processGroup;
        int wakeFd;
    };

    // Registers a started process group (its leader not reaped yet) and a file
    // descriptor to wake the runner. Returns true, after sending SIGTERM, when
    // the token was already cancelled.
    bool attach(pid_t processGroup, int wakeFd);
    // Called before the leader is reaped, so no signal can reach a recycled id.
    void detach(pid_t processGroup);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::vector<Attachment> m_attached;
};
