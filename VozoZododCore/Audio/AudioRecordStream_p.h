#pragma once

#include "VozoZododCore/Audio/AudioServerCount.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// One record stream from the sound server, delivered as 32-bit float
// samples at 16 kHz, one channel, whatever the source's own format (the
// server converts). The microphone and the system-audio capture each own
// one.
//
// open() and start() run on the caller's thread; each exchange with the
// server in them waits at most `timeoutMs` of the time our thread that reads
// the answer could have run (ZidiTurnDeadline, so at most
// wallClockFactor times that on the wall clock), so a
// server that stops answering makes them fail instead of hang, and a busy
// machine that keeps us from a processor does not. The data and failure
// callbacks run on the stream's own audio thread, one at a time; they must
// return quickly and must not call stop(). stop() (also run by the destructor) returns only once no
// callback runs any more. Not thread-safe: one owner calls open/start/stop.
class AudioRecordStream
{
public:
    enum class Source {
        DefaultSource,      // the microphone
        DefaultSinkMonitor, // what the default output plays
    };

    // A wait on the sound server counted over our threads' time ends all
    // the same after this many times its limit on the wall clock: threads
    // starved for good.
    static constexpr qint64 wallClockFactor = 20;

    struct Format
    {
        double sampleRate = 0.0;
        int channels = 0;
    };

    // `interleaved` is null for a hole in the stream: `frames` of silence.
    // `count` is the server's latest count of the stream, however old (it
    // is asked for again as we read): what it had recorded beyond these
    // frames and held for us then. A reader late for want of the processor
    // is behind, not in a gap.
    using DataCallback = std::function<void(const float *interleaved, std::size_t frames, AudioServerCount count)>;
    // Called once when the server or the source goes away while recording.
    using FailureCallback = std::function<void(const QString &reason)>;

    struct ServerDefaults
    {
        bool reachable = false;
        QString defaultSourceName;
        QString defaultSinkName;
        // The default source only monitors an output: there is no input.
        bool defaultSourceIsMonitor = false;
        QString error; // why the server could not be reached, for the user

        // A microphone to record: an input, not an output's monitor.
        bool hasInput() const { return reachable && !defaultSourceName.isEmpty() && !defaultSourceIsMonitor; }
        // An output whose monitor can be recorded (a meeting's system audio).
        bool hasOutput() const { return reachable && !defaultSinkName.isEmpty(); }
    };

    static constexpr int defaultTimeoutMs = 3000;
    static constexpr int deliveredRate = 16000;
    static constexpr int deliveredChannels = 1;

    AudioRecordStream();
    ~AudioRecordStream();
    AudioRecordStream(const AudioRecordStream &) = delete;
    AudioRecordStream &operator=(const AudioRecordStream &) = delete;

    // Connects and looks the source up. The error text is ready to show.
    std::optional<QString> open(Source source, int timeoutMs = defaultTimeoutMs);
    // The format delivered: 16 kHz mono.
    Format format() const;
    // How many frames the server keeps for us while we read none (a stalled
    // process): past that it drops what comes and keeps what it has, the
    // oldest. Valid after a successful start(); 0 when not known.
    std::size_t serverQueueFrames() const;
    // The thread that reads what the server sends and runs the callbacks,
    // once open() connected; 0 before (and after stop()). A wait for the
    // server's audio counts only its time (ZidiTurnDeadline): one starved
    // of the processor is behind, not told nothing. Any thread.
    pid_t readerThread() const;
    // Starts delivering blocks of about `fragmentMs` milliseconds.
    std::optional<QString> start(DataCallback onData, FailureCallback onFailure, int fragmentMs,
                                 int timeoutMs = defaultTimeoutMs);
    void stop();
    // Ends the delivery at what the server had recorded for the stream
    // `agoMs` milliseconds before now (the moment a stop was asked for, the
    // caller's thread perhaps kept from running since), by its latest count
    // however old (it records on meanwhile): the buffer that reaches that
    // point is cut there, nothing after it is delivered, and `onEnd` runs
    // once on the audio thread with the next delivery, never within this
    // call. False, and nothing changes, before the server's first count.
    // Any thread, once started.
    bool endAt(std::int64_t agoMs, std::function<void()> onEnd);
    // A short connection that reads the server's default source and sink.
    static ServerDefaults queryServerDefaults(int timeoutMs = defaultTimeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
