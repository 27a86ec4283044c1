#include "VozoZododCore/Audio/RemoteSampleFifo.h"

#include <algorithm>

RemoteSampleFifo::RemoteSampleFifo(std::size_t capacity) : m_storage(std::max<std::size_t>(capacity, 1)) {}

void RemoteSampleFifo::append(std::span<const float> samples)
{
    const std::size_t cap = m_storage.size();
    if (samples.size() >= cap) {
        // Only the newest `cap` samples can stay.
        std::copy(samples.end() - std::ptrdiff_t(cap), samples.end(), m_storage.begin());
        m_head = 0;
        m_size = cap;
        return;
    }
    const std::size_t overflow = m_size + samples.size() > cap ? m_size + samples.size() - cap : 0;
    m_head = (m_head + overflow) % cap;
    m_size -= overflow;
    std::size_t tail = (m_head + m_size) % cap;
    const std::size_t first = std::min(samples.size(), cap - tail);
    std::copy_n(samples.begin(), first, m_storage.begin() + std::ptrdiff_t(tail));
    std::copy(samples.begin() + std::ptrdiff_t(first), samples.end(), m_storage.begin());
    m_size += samples.size();
}

std::size_t RemoteSampleFifo::take(std::span<float> out)
{
    const std::size_t cap = m_storage.size();
    const std::size_t count = std::min(out.size(), m_size);
    const std::size_t first = std::min(count, cap - m_head);
    std::copy_n(m_storage.begin() + std::ptrdiff_t(m_head), first, out.begin());
    std::copy_n(m_storage.begin(), count - first, out.begin() + std::ptrdiff_t(first));
    m_head = (m_head + count) % cap;
    m_size -= count;
    return count;
}

void RemoteSampleFifo::clear()
{
    m_head = 0;
    m_size = 0;
}
