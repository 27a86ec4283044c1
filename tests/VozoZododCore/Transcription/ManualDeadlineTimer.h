#pragma once

#include "VozoZododCore/Transcription/SpeechDeadlineTimer.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

// A deadline timer the test fires by hand; it records every delay asked for.
class ManualDeadlineTimer final : public SpeechDeadlineTimer
{
public:
    void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override
    {
        std::lock_guard lock(m_mutex);
        m_delays.push_back(delay);
        m_callbacks.push_back(std::move(callback));
    }

    std::vector<std::chrono::nanoseconds> delays() const
    {
        std::lock_guard lock(m_mutex);
        return m_delays;
    }

    // Runs every callback scheduled so far (each once).
    void fireAll()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(m_mutex);
            due.swap(m_callbacks);
        }
        for (auto &callback : due)
            callback();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::nanoseconds> m_delays;
    std::vector<std::function<void()>> m_callbacks;
};
