#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// Writes 16 kHz mono 16-bit PCM WAV files on one writer thread of its own, so
// the audio thread that hands samples over never touches the disk.
//
// open() and close() run on the owner's thread; append() may run on any one
// thread at a time (the audio thread) and only copies the samples into a
// buffer that the writer thread swaps out. close() returns once everything
// appended before it is on disk and the RIFF sizes are patched. Files are
// created 0600: a recording holds what the user dictated.
class AudioWavWriter
{
public:
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::size_t headerBytes = 44;

    // `reserveSamples` sizes the hand-over buffers, so that appends make no
    // allocation while the writer keeps up.
    explicit AudioWavWriter(std::size_t reserveSamples = 16000);
    ~AudioWavWriter();
    AudioWavWriter(const AudioWavWriter &) = delete;
    AudioWavWriter &operator=(const AudioWavWriter &) = delete;

    // Creates (or truncates) the file and writes a header with zero sizes.
    // Closes a file still open first. On failure returns the reason.
    std::optional<QString> open(const QString &path);
    // Samples after no open() or after close() are dropped.
    void append(std::span<const float> samples);
    // Waits for the pending samples, patches the sizes, closes the file.
    void close();
    bool isOpen() const;

    // Full scale ±1 maps to ±32767; beyond is clipped, NaN is silence.
    static std::int16_t toPcm16(float sample);

private:
    void run();
    void writePending(std::vector<float> &batch);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<float> m_pending;
    bool m_open = false;
    bool m_closeRequested = false;
    bool m_busy = false;
    bool m_quit = false;

    // Touched by the writer thread only while a file is open.
    int m_fd = -1;
    std::uint64_t m_dataBytes = 0;
    std::vector<float> m_batch;
    std::vector<std::int16_t> m_pcm;

    std::thread m_thread;
};
