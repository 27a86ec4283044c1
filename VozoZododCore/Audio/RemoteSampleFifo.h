#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// System-audio samples at 16 kHz waiting to be mixed into the microphone,
// oldest first. Nothing is dropped: it grows while the microphone's audio
// is held up (the storage, a ring, is kept at its largest). Stretches the
// far side sent nothing for (its own gaps, as silence) are kept as such, so
// that a late far side can skip them, and its quiet stretches, to catch
// up. Not locked: its owner guards it.
class RemoteSampleFifo
{
public:
    explicit RemoteSampleFifo(std::size_t initialCapacity = 0);

    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void append(std::span<const float> samples);
    // `count` samples of silence the far side did not send.
    void appendSilence(std::size_t count);
    // Moves up to `out.size()` of the oldest samples into `out`; returns how many.
    std::size_t take(std::span<float> out);
    // Drops up to `most` of the oldest samples while they are silence that
    // was not sent, or whole blocks of `block` samples whose RMS is below
    // `quietRms` (a pause, none of a word cut); returns how many.
    std::size_t skipSilence(std::size_t most, std::size_t block, float quietRms);
    void clear();

private:
    void grow(std::size_t needed);
    void drop(std::size_t count);
    float frontRms(std::size_t count) const;
    void push(const float *samples, std::size_t count);

    std::vector<float> m_storage;
    std::size_t m_head = 0; // index of the oldest sample
    std::size_t m_size = 0;
    // Samples ever appended and taken: the silences' places.
    std::uint64_t m_appended = 0;
    std::uint64_t m_taken = 0;
    struct Silence
    {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
    };
    std::deque<Silence> m_silences;
};
