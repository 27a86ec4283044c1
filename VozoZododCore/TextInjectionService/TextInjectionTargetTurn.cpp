#include "TextInjectionTargetTurn_p.h"

#include <chrono>

#include <unistd.h>

TextInjectionTargetTurn::TextInjectionTargetTurn(qint64 pid, qint64 limitMs, qint64 ceilingMs)
    : m_deadline(limitMs, ceilingMs)
{
    m_deadline.watchProcess(pid);
    m_deadline.watch(qint64(::gettid()));
}

TextInjectionTargetTurn::~TextInjectionTargetTurn()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_wake.notify_one();
    if (m_looker.joinable())
        m_looker.join();
}

bool TextInjectionTargetTurn::hasExpired()
{
    const std::lock_guard lock(m_mutex);
    // A thread looks only once an answer was missed: most come at once,
    // and a thread started for each would cost a busy machine more than
    // the answer takes.
    if (!m_looker.joinable())
        m_looker = std::thread([this] { lookUntilEnded(); });
    return m_deadline.hasExpired();
}

void TextInjectionTargetTurn::lookUntilEnded()
{
    std::unique_lock lock(m_mutex);
    // Its own looks late are its time held back, when it saw nothing.
    m_deadline.watchLookingThread(qint64(::gettid()));
    while (!m_ended && !m_deadline.hasExpired())
        m_wake.wait_for(lock, std::chrono::milliseconds(m_deadline.nextLookMs()));
}
