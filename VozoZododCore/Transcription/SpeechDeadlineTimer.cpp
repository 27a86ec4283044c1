#include "VozoZododCore/Transcription/SpeechDeadlineTimer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// One thread sleeping until the earliest deadline; callbacks run on it, so
// they must be short (they only resolve waiters or cancel a token).
class ThreadDeadlineTimer final : public SpeechDeadlineTimer
{
public:
    ThreadDeadlineTimer() : m_thread([this] { loop(); }) {}

    ~ThreadDeadlineTimer() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override
    {
        const auto now = std::chrono::steady_clock::now();
        // Far-off deadlines are clamped so the addition cannot overflow.
        const auto room = std::chrono::steady_clock::time_point::max() - now;
        const auto deadline = delay >= room ? std::chrono::steady_clock::time_point::max() : now + delay;
        {
            std::lock_guard lock(m_mutex);
            m_pending.emplace(deadline, std::move(callback));
        }
        m_wake.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_pending.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_pending.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            auto callback = std::move(first->second);
            m_pending.erase(first);
            lock.unlock();
            callback();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_pending;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest exists
};

} // namespace

std::shared_ptr<SpeechDeadlineTimer> SpeechDeadlineTimer::shared()
{
    static const auto timer = std::make_shared<ThreadDeadlineTimer>();
    return timer;
}
