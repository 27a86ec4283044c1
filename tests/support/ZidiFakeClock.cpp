/*
 * Keeps pending waits and the current time in one mutex-guarded state that the handles share.
 * schedule() adds an entry, destroying its handle removes it, and advance() repeatedly takes the
 * earliest due entry and runs its callback until none is due by the target. The lock is released
 * before each callback, so callbacks can call back into the clock.
 */
#include "ZidiFakeClock.h"

#include <algorithm>
#include <cmath>

class ZidiFakeClock::Handle final : public ZidiTimer
{
public:
    Handle(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
    ~Handle() override
    {
        // The weak pointer lets a handle outlive the clock; for a one-shot wait already run,
        // nothing matches.
        if (const std::shared_ptr<State> state = m_state.lock()) {
            const std::lock_guard lock(state->mutex);
            state->entries.remove_if([this](const Entry &entry) { return entry.id == m_id; });
        }
    }

private:
    std::weak_ptr<State> m_state;
    std::uint64_t m_id;
};

ZidiFakeClock::ZidiFakeClock() : m_state(std::make_shared<State>()) {}

ZidiFakeClock::~ZidiFakeClock() = default;

double ZidiFakeClock::monotonicSeconds() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

ZidiTimerHandle ZidiFakeClock::schedule(double seconds, QObject *context, std::function<void()> callback,
                                        bool repeating)
{
    // Negative, infinite or NaN delays become 0, due at the next advance(), even advance(0).
    double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    // A zero interval would stay due forever and advance() would never return.
    if (repeating)
        delay = std::max(delay, 0.001);
    const std::lock_guard lock(m_state->mutex);
    Entry entry;
    entry.id = m_state->nextId++;
    entry.due = m_state->now + delay;
    entry.interval = delay;
    entry.repeating = repeating;
    entry.context = context;
    entry.callback = std::move(callback);
    m_state->entries.push_back(std::move(entry));
    return std::make_unique<Handle>(m_state, m_state->entries.back().id);
}

void ZidiFakeClock::advance(double seconds)
{
    double target;
    {
        const std::lock_guard lock(m_state->mutex);
        target = m_state->now + std::max(seconds, 0.0);
    }
    for (;;) {
        std::function<void()> callback;
        QPointer<QObject> context;
        {
            const std::lock_guard lock(m_state->mutex);
            auto next = std::min_element(m_state->entries.begin(), m_state->entries.end(),
                                         [](const Entry &a, const Entry &b) {
                                             // Waits due together run in the order scheduled.
                                             return a.due < b.due || (a.due == b.due && a.id < b.id);
                                         });
            if (next == m_state->entries.end() || next->due > target + 1e-9) {
                m_state->now = target;
                return;
            }
            m_state->now = std::max(m_state->now, next->due);
            // Copied out under the lock, since erasing destroys the entry before its callback
            // runs.
            context = next->context;
            callback = next->callback;
            // Rescheduled from its due time: an interval of 0.5 runs four times in advance(2).
            if (next->repeating)
                next->due += next->interval;
            else
                m_state->entries.erase(next);
        }
        // A wait whose context is gone is dropped, as a real timer would be.
        if (context)
            callback();
    }
}

int ZidiFakeClock::pendingCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return int(m_state->entries.size());
}
