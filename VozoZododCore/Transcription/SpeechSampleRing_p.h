#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

// A fixed ring of float samples between one writer (the audio thread) and one
// reader (a session's worker). Writing never allocates, locks or waits: what
// does not fit is dropped and counted, and kept as a gap of its length (read
// back as zeros in its place), so everything after it keeps its time; where
// the first drop began is kept for the reader's owner, who may hear that
// stretch elsewhere (the recording).
//
// Runs of exact zeros take no room: they are kept as their length and read
// back as zeros in their place. A meeting's capture fills the time the sound
// server sent nothing with such silence and hands it over at once, with the
// burst the server kept after it; stored sample by sample, a wait of half a
// minute filled the ring and the speech after it was dropped (and every later
// phrase heard early). A microphone never gives a long run of exact zeros.
class SpeechSampleRing
{
public:
    // The shortest run of zeros kept as a length (10 ms at 16 kHz): shorter
    // ones are not worth a mark.
    static constexpr std::size_t shortestZeroRun = 160;
    static constexpr std::size_t zeroRunMarks = 256;

    explicit SpeechSampleRing(std::size_t capacity)
        : m_capacity(capacity), m_samples(std::make_unique<float[]>(capacity))
    {
    }

    // Writer side. Returns how many samples were kept as they were (not
    // dropped for lack of room).
    std::size_t write(std::span<const float> samples)
    {
        std::size_t kept = 0;
        while (!samples.empty()) {
            const std::size_t zeros = leadingZeros(samples);
            if (zeros >= shortestZeroRun && markZeros(zeros)) {
                kept += zeros;
                m_written += zeros;
                samples = samples.subspan(zeros);
                continue;
            }
            // Up to the next run of zeros long enough for a mark.
            std::size_t end = zeros;
            while (end < samples.size()) {
                const std::size_t run = leadingZeros(samples.subspan(end));
                if (run >= shortestZeroRun)
                    break;
                end += std::max<std::size_t>(run, 1);
            }
            kept += writeSamples(samples.first(end));
            samples = samples.subspan(end);
        }
        return kept;
    }

    // Reader side: copies up to out.size() samples out, in the order they
    // were written; returns how many.
    std::size_t read(std::span<float> out)
    {
        std::size_t done = 0;
        while (done < out.size()) {
            if (m_zerosLeft > 0) {
                const std::size_t count = std::min(m_zerosLeft, out.size() - done);
                std::fill_n(out.data() + done, count, 0.0f);
                m_zerosLeft -= count;
                done += count;
                continue;
            }
            const std::size_t tail = m_tail.load(std::memory_order_relaxed);
            // The samples first: a mark before any of them was published
            // before them, so it is seen below.
            const std::size_t head = m_head.load(std::memory_order_acquire);
            const std::size_t markTail = m_markTail.load(std::memory_order_relaxed);
            const bool marked = markTail != m_markHead.load(std::memory_order_acquire);
            Mark &next = m_marks[markTail % zeroRunMarks];
            if (marked && next.at == tail) {
                m_zerosLeft = next.count.exchange(taken, std::memory_order_acq_rel);
                m_markTail.store(markTail + 1, std::memory_order_release);
                continue;
            }
            const std::size_t available = (marked ? std::min(head, next.at) : head) - tail;
            const std::size_t count = std::min(out.size() - done, available);
            if (count == 0)
                break;
            const std::size_t at = tail % m_capacity;
            const std::size_t first = std::min(count, m_capacity - at);
            std::memcpy(out.data() + done, m_samples.get() + at, first * sizeof(float));
            std::memcpy(out.data() + done + first, m_samples.get(), (count - first) * sizeof(float));
            m_tail.store(tail + count, std::memory_order_release);
            done += count;
        }
        return done;
    }

    // Samples dropped because the reader fell behind; resets the count.
    std::size_t takeDropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }

    // Where the first dropped sample stood in the stream written (samples
    // from the first one, zeros kept as lengths counted); none while nothing
    // was dropped. Any thread.
    std::optional<std::size_t> firstDroppedAt() const
    {
        const std::size_t at = m_firstDroppedAt.load(std::memory_order_acquire);
        return at == notDropped ? std::nullopt : std::optional(at);
    }

private:
    struct Mark
    {
        std::size_t at = 0; // the sample position the zeros stand before
        // Grown by the writer while the mark is the newest and not read;
        // `taken` once the reader has it.
        std::atomic<std::size_t> count{0};
    };
    static constexpr std::size_t taken = ~std::size_t(0);
    static constexpr std::size_t notDropped = ~std::size_t(0);

    static std::size_t leadingZeros(std::span<const float> samples)
    {
        const auto nonZero = std::find_if(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; });
        return std::size_t(nonZero - samples.begin());
    }

    // Writer side: keeps `count` zeros as a mark at the current head, or
    // adds them to the newest mark when no sample came since and the reader
    // has not taken it yet (a long wait comes as many buffers of silence);
    // false when every mark is taken (the zeros are then stored as samples).
    bool markZeros(std::size_t count)
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t markHead = m_markHead.load(std::memory_order_relaxed);
        if (markHead > 0) {
            Mark &newest = m_marks[(markHead - 1) % zeroRunMarks];
            std::size_t had = newest.count.load(std::memory_order_relaxed);
            while (newest.at == head && had != taken) {
                if (newest.count.compare_exchange_weak(had, had + count, std::memory_order_acq_rel))
                    return true;
            }
        }
        if (markHead == m_markTail.load(std::memory_order_acquire) + zeroRunMarks)
            return false;
        Mark &mark = m_marks[markHead % zeroRunMarks];
        mark.at = head;
        mark.count.store(count, std::memory_order_relaxed);
        m_markHead.store(markHead + 1, std::memory_order_release);
        return true;
    }

    std::size_t writeSamples(std::span<const float> samples)
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_acquire);
        const std::size_t count = std::min(samples.size(), m_capacity - (head - tail));
        if (count > 0) {
            const std::size_t at = head % m_capacity;
            const std::size_t first = std::min(count, m_capacity - at);
            std::memcpy(m_samples.get() + at, samples.data(), first * sizeof(float));
            std::memcpy(m_samples.get(), samples.data() + first, (count - first) * sizeof(float));
        }
        m_head.store(head + count, std::memory_order_release);
        m_written += count;
        if (count < samples.size()) {
            const std::size_t dropped = samples.size() - count;
            if (m_firstDroppedAt.load(std::memory_order_relaxed) == notDropped)
                m_firstDroppedAt.store(m_written, std::memory_order_release);
            m_dropped.fetch_add(dropped, std::memory_order_relaxed);
            // Its place kept as silence; lost outright only when every
            // mark is taken.
            if (markZeros(dropped))
                m_written += dropped;
        }
        return count;
    }

    const std::size_t m_capacity;
    std::unique_ptr<float[]> m_samples;
    std::atomic<std::size_t> m_head{0}; // samples stored in all
    std::atomic<std::size_t> m_tail{0}; // samples read in all
    std::array<Mark, zeroRunMarks> m_marks{};
    std::atomic<std::size_t> m_markHead{0};
    std::atomic<std::size_t> m_markTail{0};
    std::atomic<std::size_t> m_dropped{0};
    std::atomic<std::size_t> m_firstDroppedAt{notDropped};
    std::size_t m_written = 0; // writer side: the stream's length so far
    std::size_t m_zerosLeft = 0; // reader side: zeros of the mark being read
};
