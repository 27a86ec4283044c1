#pragma once

#include <QMutex>

#include <functional>
#include <memory>
#include <vector>

// Calls off one sign-in step (a device poll, a code exchange, a browser
// wait) of the credits account manager. Cancelling aborts what is in flight,
// the step then delivers nothing and saves no token.
//
// Shared between the caller and the manager's thread: every member may be
// called from any thread.
class ZidiCreditsCancellation
{
public:
    ZidiCreditsCancellation() = default;
    ZidiCreditsCancellation(const ZidiCreditsCancellation &) = delete;
    ZidiCreditsCancellation &operator=(const ZidiCreditsCancellation &) = delete;

    // Once; later calls do nothing.
    void cancel();
    bool isCancelled() const;
    // Runs `hook` when cancel() is called (at once, on this thread, when it
    // already was). Hooks run without the lock held, on cancel()'s thread.
    void onCancel(std::function<void()> hook);

private:
    mutable QMutex m_lock;
    bool m_cancelled = false;
    std::vector<std::function<void()>> m_hooks;
};

using ZidiCreditsCancellationPtr = std::shared_ptr<ZidiCreditsCancellation>;
