/*
 * Delivers one cancel request to the process groups attached at that moment, and to those attached
 * later, as a SIGTERM plus a wake-up of the runner. One mutex covers the flag, the list and the
 * signalling, so nothing here signals a group once detach() has returned.
 */
#include "ZidiProcessCancellation.h"

#include <algorithm>
#include <cstdint>
#include <signal.h>
#include <unistd.h>

namespace {

void signalAttachment(pid_t processGroup, int wakeFd)
{
    ::kill(-processGroup, SIGTERM);
    const std::uint64_t one = 1;
    // The runner starts its SIGKILL grace when it wakes; a full counter
    // already means it has been woken.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd, &one, sizeof one);
}

} // namespace

bool ZidiProcessCancellation::isCancelled() const
{
    const std::lock_guard guard(m_mutex);
    return m_cancelled;
}

void ZidiProcessCancellation::cancel()
{
    const std::lock_guard guard(m_mutex);
    m_cancelled = true;
    for (const Attachment &attachment : m_attached)
        signalAttachment(attachment.processGroup, attachment.wakeFd);
}

bool ZidiProcessCancellation::attach(pid_t processGroup, int wakeFd)
{
    const std::lock_guard guard(m_mutex);
    m_attached.push_back({processGroup, wakeFd});
    // A cancel() that ran after the runner's isCancelled() check but before this call found no
    // such group in the list.
    if (m_cancelled)
        signalAttachment(processGroup, wakeFd);
    return m_cancelled;
}

void ZidiProcessCancellation::detach(pid_t processGroup)
{
    const std::lock_guard guard(m_mutex);
    std::erase_if(m_attached, [processGroup](const Attachment &a) { return a.processGroup == processGroup; });
}
