#pragma once

#include "VozoZododCore/Audio/AudioServerCount.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include <sys/types.h>

class AudioRecordStream;

// Records what the computer plays (the far side of a call during a meeting)
// from the monitor of the sound server's default output, and hands it on as
// mono blocks with their sample rate and the server's count of what it had
// recorded beyond each (AudioRecordStream's data callback).
//
// The monitor carries everything the output plays, this application's own
// sound included: the sound server offers no way to leave one client out of
// a monitor. The capture only listens; nothing is muted.
//
// start(), stop() and isRunning() may be called from any thread; the sample
// callback runs on the stream's audio thread, synchronously, and must return
// quickly. The destructor stops.
class SystemAudioTapCapture
{
public:
    using MonoSamplesCallback =
        std::function<void(std::span<const float> samples, double sampleRate, AudioServerCount count)>;

    SystemAudioTapCapture();
    ~SystemAudioTapCapture();
    SystemAudioTapCapture(const SystemAudioTapCapture &) = delete;
    SystemAudioTapCapture &operator=(const SystemAudioTapCapture &) = delete;

    // A sound server runs and has a default output. Asks the server, waiting
    // a few seconds at most.
    static bool isSupportedOnCurrentOS();

    // Starts from nothing (a running capture stops first); false when the
    // server, its default output or the monitor is missing.
    bool start(MonoSamplesCallback onMonoSamples);
    void stop();
    bool isRunning() const;
    // The server ended the running stream (it went away): nothing more comes.
    bool isLost() const;
    // Hands on only what the server had recorded `agoMs` before now
    // (AudioRecordStream::endAt); false when not running or not known.
    bool endAt(std::int64_t agoMs, std::function<void()> onEnd);
    // What the sound server keeps for us while we read none, in frames at
    // the delivered rate (AudioRecordStream::serverQueueFrames); 0 when not
    // running or not known.
    std::size_t serverQueueFrames() const;
    // The running stream's audio thread (AudioRecordStream::readerThread);
    // 0 when not running.
    pid_t readerThread() const;

    // Averages the channels of interleaved frames into `mono` (room for
    // sampleCount / channels). A channel count below 1 counts as 1; fewer
    // samples than channels give nothing. Returns the number of frames.
    static std::size_t downmixToMono(const float *interleaved, std::size_t sampleCount, int channels, float *mono);

private:
    struct TapState;

    mutable std::mutex m_lock;
    std::unique_ptr<TapState> m_activeState;
};
