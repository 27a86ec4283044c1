/*
 * Flag and hook list change together under one mutex, so a hook is run either by cancel() or by
 * onCancel() itself, not by both.
 */
#include "ZidiCreditsCancellation.h"

#include <QMutexLocker>

void ZidiCreditsCancellation::cancel()
{
    std::vector<std::function<void()>> hooks;
    {
        QMutexLocker locker(&m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        hooks.swap(m_hooks);
    }
    // QMutex is not recursive by default, so the hooks run after the unlock; one that called
    // isCancelled() under the lock would deadlock.
    for (const std::function<void()> &hook : hooks)
        hook();
}

bool ZidiCreditsCancellation::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

void ZidiCreditsCancellation::onCancel(std::function<void()> hook)
{
    {
        QMutexLocker locker(&m_lock);
        if (!m_cancelled) {
            m_hooks.push_back(std::move(hook));
            return;
        }
    }
    hook();
}
