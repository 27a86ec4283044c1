#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

// A fixed ring of float samples between one writer (the audio thread) and one
// reader (a session's worker). Writing never allocates, locks or waits: what
// does not fit is dropped and counted.
class SpeechSampleRing
{
public:
    explicit SpeechSampleRing(std::size_t capacity)
        : m_capacity(capacity), m_samples(std::make_unique<float[]>(capacity))
    {
    }

    // Writer side. Returns how many samples were kept.
    std::size_t write(std::span<const float> samples)
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_acquire);
        const std::size_t count = std::min(samples.size(), m_capacity - (head - tail));
        if (count > 0)
            copyIn(head, samples.first(count));
        m_head.store(head + count, std::memory_order_release);
        if (count < samples.size())
            m_dropped.fetch_add(samples.size() - count, std::memory_order_relaxed);
        return count;
    }

    // Reader side: copies up to out.size() samples out; returns how many.
    std::size_t read(std::span<float> out)
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t head = m_head.load(std::memory_order_acquire);
        const std::size_t count = std::min(out.size(), head - tail);
        if (count == 0)
            return 0;
        const std::size_t at = tail % m_capacity;
        const std::size_t first = std::min(count, m_capacity - at);
        std::memcpy(out.data(), m_samples.get() + at, first * sizeof(float));
        std::memcpy(out.data() + first, m_samples.get(), (count - first) * sizeof(float));
        m_tail.store(tail + count, std::memory_order_release);
        return count;
    }

    bool isEmpty() const
    {
        return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_relaxed);
    }

    // Samples dropped because the reader fell behind; resets the count.
    std::size_t takeDropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    void copyIn(std::size_t head, std::span<const float> samples)
    {
        const std::size_t at = head % m_capacity;
        const std::size_t first = std::min(samples.size(), m_capacity - at);
        std::memcpy(m_samples.get() + at, samples.data(), first * sizeof(float));
        std::memcpy(m_samples.get(), samples.data() + first, (samples.size() - first) * sizeof(float));
    }

    const std::size_t m_capacity;
    std::unique_ptr<float[]> m_samples;
    std::atomic<std::size_t> m_head{0}; // total written
    std::atomic<std::size_t> m_tail{0}; // total read
    std::atomic<std::size_t> m_dropped{0};
};
