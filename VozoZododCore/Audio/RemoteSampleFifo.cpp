/*
 * Keeps samples in a ring that grows when full, and beside it a list of the stretches that were
 * appended as silence. Those stretches are placed by running totals of samples appended and taken,
 * not by ring positions, so they stay right when the ring wraps or is reallocated. The difference
 * of the two totals is always the number of samples held, and each change to the contents keeps it
 * so.
 */
#include "VozoZododCore/Audio/RemoteSampleFifo.h"

#include <algorithm>
#include <cmath>

// At least one slot, because positions are taken modulo the capacity and growth doubles it.
RemoteSampleFifo::RemoteSampleFifo(std::size_t initialCapacity) : m_storage(std::max<std::size_t>(initialCapacity, 1)) {}

void RemoteSampleFifo::append(std::span<const float> samples)
{
    push(samples.data(), samples.size());
}

void RemoteSampleFifo::appendSilence(std::size_t count)
{
    if (count == 0)
        return;
    const std::uint64_t from = m_appended;
    push(nullptr, count);
    // Silence that follows directly on the last stretch extends it: 100 samples and then 50 are
    // one stretch of 150.
    if (!m_silences.empty() && m_silences.back().to == from)
        m_silences.back().to = m_appended;
    else
        m_silences.push_back({from, m_appended});
}

void RemoteSampleFifo::push(const float *samples, std::size_t count)
{
    // Must come before the positions are worked out, since growing moves the oldest sample to
    // index 0.
    grow(m_size + count);
    const std::size_t cap = m_storage.size();
    const std::size_t tail = (m_head + m_size) % cap;
    // What does not fit before the end goes on at the start: with capacity 8, head 6 and one
    // sample held, three new ones go to 7, 0 and 1.
    const std::size_t first = std::min(count, cap - tail);
    const auto write = [samples](float *to, std::size_t from, std::size_t n) {
        if (samples)
            std::copy_n(samples + from, n, to);
        else
            std::fill_n(to, n, 0.0f);
    };
    write(m_storage.data() + tail, 0, first);
    write(m_storage.data(), first, count - first);
    m_size += count;
    m_appended += count;
}

void RemoteSampleFifo::grow(std::size_t needed)
{
    const std::size_t cap = m_storage.size();
    if (needed <= cap)
        return;
    std::vector<float> larger(std::max(needed, cap * 2));
    const std::size_t first = std::min(m_size, cap - m_head);
    std::copy_n(m_storage.begin() + std::ptrdiff_t(m_head), first, larger.begin());
    std::copy_n(m_storage.begin(), m_size - first, larger.begin() + std::ptrdiff_t(first));
    m_storage.swap(larger);
    m_head = 0;
}

std::size_t RemoteSampleFifo::take(std::span<float> out)
{
    const std::size_t cap = m_storage.size();
    const std::size_t count = std::min(out.size(), m_size);
    const std::size_t first = std::min(count, cap - m_head);
    std::copy_n(m_storage.begin() + std::ptrdiff_t(m_head), first, out.begin());
    std::copy_n(m_storage.begin(), count - first, out.begin() + std::ptrdiff_t(first));
    drop(count);
    return count;
}

std::size_t RemoteSampleFifo::skipSilence(std::size_t most, std::size_t block, float quietRms)
{
    std::size_t skipped = 0;
    while (skipped < most && m_size > 0) {
        std::size_t count = 0;
        // The front stretch has not ended yet, or it would have been removed, so starting at or
        // before the oldest sample means that sample is in it.
        if (!m_silences.empty() && m_silences.front().from <= m_taken)
            count = std::size_t(std::min<std::uint64_t>(most - skipped, m_silences.front().to - m_taken));
        else if (block > 0 && most - skipped >= block && m_size >= block && frontRms(block) < quietRms)
            count = block;
        if (count == 0)
            break;
        drop(count);
        skipped += count;
    }
    return skipped;
}

void RemoteSampleFifo::drop(std::size_t count)
{
    m_head = (m_head + count) % m_storage.size();
    m_size -= count;
    m_taken += count;
    // The end is exclusive: a stretch taken only in part stays, its start now behind the total
    // taken.
    while (!m_silences.empty() && m_silences.front().to <= m_taken)
        m_silences.pop_front();
}

float RemoteSampleFifo::frontRms(std::size_t count) const
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double sample = m_storage[(m_head + i) % m_storage.size()];
        sum += sample * sample;
    }
    return float(std::sqrt(sum / double(std::max<std::size_t>(count, 1))));
}

void RemoteSampleFifo::clear()
{
    m_head = 0;
    m_size = 0;
    // The total appended runs on, so the total taken has to catch up with it, or later silences
    // would seem to lie further ahead than they do.
    m_taken = m_appended;
    m_silences.clear();
}
