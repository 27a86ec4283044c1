#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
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
//
// The sizes in the header are also rewritten after every second of audio, so
// a recording cut short by a crash or a kill still reads as what it holds. A
// failed write (a full disk) ends the recording: the file is cut back to the
// last whole sample written, its header says so, later samples are dropped
// and the failure callback runs once, on the writer thread.
//
// An open file is locked (flock, exclusive) until close(), so that another
// process can tell a recording still being written from one its writer left
// behind: the lock goes with the writer, however it ends.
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

    // Receives the errno of the write that failed.
    using FailureCallback = std::function<void(int error)>;

    // Creates (or truncates) the file and writes a header with zero sizes.
    // Closes a file still open first. On failure returns the reason.
    std::optional<QString> open(const QString &path, FailureCallback onFailure = {});
    // Samples after no open() or after close() are dropped.
    void append(std::span<const float> samples);
    // Waits for the pending samples, patches the sizes, closes the file.
    // Returns how many samples the file holds (0 when none was open).
    std::uint64_t close();
    bool isOpen() const;

    // Some writer (in this process or another) holds the file open. Never
    // blocks; false for a missing file.
    static bool isBeingWritten(const QString &path);
    // Seconds of audio a file of ours holds, from its length (its header may
    // lag a second behind a writer that was killed). Nothing when it is no
    // 16 kHz mono 16-bit WAV file.
    static std::optional<double> recordedSeconds(const QString &path);

    // Full scale ±1 maps to ±32767; beyond is clipped, NaN is silence.
    static std::int16_t toPcm16(float sample);

private:
    void run();
    void writePending(std::vector<float> &batch);
    void writeSizes();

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
    std::uint64_t m_headerDataBytes = 0; // what the header says so far
    bool m_failed = false;
    FailureCallback m_onFailure;
    std::uint64_t m_closedSamples = 0; // guarded by m_mutex
    std::vector<float> m_batch;
    std::vector<std::int16_t> m_pcm;

    std::thread m_thread;
};
