#pragma once

#include <cstddef>
#include <span>
#include <vector>

// System-audio samples at 16 kHz waiting to be mixed into the microphone,
// oldest first, bounded: when an append makes it longer than the capacity,
// the oldest samples go so that exactly `capacity` remain. A ring over
// storage allocated once. Not locked: its owner guards it.
class RemoteSampleFifo
{
public:
    explicit RemoteSampleFifo(std::size_t capacity);

    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void append(std::span<const float> samples);
    // Moves up to `out.size()` of the oldest samples into `out`; returns how many.
    std::size_t take(std::span<float> out);
    void clear();

private:
    std::vector<float> m_storage;
    std::size_t m_head = 0; // index of the oldest sample
    std::size_t m_size = 0;
};
