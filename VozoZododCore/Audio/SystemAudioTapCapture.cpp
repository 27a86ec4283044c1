/*
 * Captures what the default output plays and hands it to a callback as mono blocks with their
 * sample rate and the server's count. Starting opens the stream, sizes the buffers from its
 * format, and publishes the state under the lock only once the stream runs; stopping takes the
 * state out under the lock and ends the stream outside it. The queries lock the same mutex and
 * answer with false or zero when no capture is active. A stream that breaks off is only marked
 * lost: it still counts as running until it is stopped.
 */
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"

#include "VozoZododCore/Audio/AudioFormatConverter.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <vector>

Q_LOGGING_CATEGORY(lcSystemAudio, "vozozodod.audio.system")

namespace {

constexpr int fragmentMs = 20;
// Larger deliveries are handed on in pieces, so the mono buffer made at
// start is always enough.
constexpr std::size_t maximumBlockFrames = 4096;

} // namespace

// All that the stream's callbacks touch, kept together on the heap so that its address holds while
// ownership moves from the starting function to the object.
struct SystemAudioTapCapture::TapState
{
    AudioRecordStream stream;
    double sampleRate = 48000.0;
    int channels = 2;
    std::vector<float> mono;
    MonoSamplesCallback onMonoSamples;
    // Atomic because the stream's callback sets it without the lock that its reader holds.
    std::atomic<bool> lost = false;

    // Cuts a delivery into pieces that fit the mono buffer, adjusting the count for each. 10000
    // frames become 4096, 4096 and 1808, with 5904, 1808 and 0 frames still to come. A null
    // pointer stands for frames that have no samples.
    void deliver(const float *interleaved, std::size_t frames, AudioServerCount serverCount)
    {
        while (frames > 0) {
            const std::size_t piece = std::min(frames, maximumBlockFrames);
            std::size_t count = piece;
            if (interleaved) {
                count = downmixToMono(interleaved, piece * std::size_t(channels), channels, mono.data());
                interleaved += piece * std::size_t(channels);
            } else {
                std::fill_n(mono.begin(), piece, 0.0f); // a hole is silence
            }
            frames -= piece;
            // The pieces still to come were recorded beyond this one.
            if (count > 0 && onMonoSamples)
                onMonoSamples(std::span<const float>(mono.data(), count), sampleRate,
                              serverCount.before(std::int64_t(frames)));
        }
    }
};

SystemAudioTapCapture::SystemAudioTapCapture() = default;

SystemAudioTapCapture::~SystemAudioTapCapture()
{
    stop();
}

bool SystemAudioTapCapture::isSupportedOnCurrentOS()
{
    return AudioRecordStream::queryServerDefaults().hasOutput();
}

std::size_t SystemAudioTapCapture::downmixToMono(const float *interleaved, std::size_t sampleCount, int channels,
                                                 float *mono)
{
    const std::size_t width = std::size_t(std::max(channels, 1));
    if (sampleCount < width)
        return 0;
    // Samples beyond the last whole frame are left out: seven samples of two channels give three
    // frames.
    const std::size_t frames = sampleCount / width;
    AudioFormatConverter::downmixToMono(interleaved, frames, int(width), mono);
    return frames;
}

bool SystemAudioTapCapture::start(MonoSamplesCallback onMonoSamples)
{
    // Ends an earlier capture first, so a start that fails leaves none running.
    stop();
    auto state = std::make_unique<TapState>();
    if (auto error = state->stream.open(AudioRecordStream::Source::DefaultSinkMonitor)) {
        qCInfo(lcSystemAudio) << "system audio unavailable:" << *error;
        return false;
    }
    const AudioRecordStream::Format format = state->stream.format();
    // Without a usable rate from the stream, the default of the state stays.
    if (format.sampleRate > 0.0)
        state->sampleRate = format.sampleRate;
    state->channels = std::max(format.channels, 1);
    // Sized before the stream starts, as the callback writes into it without checking its length.
    state->mono.resize(maximumBlockFrames);
    state->onMonoSamples = std::move(onMonoSamples);
    // The callbacks keep this plain pointer, so the state has to outlive the stream's run; moving
    // the unique_ptr later does not move what it points to.
    TapState *raw = state.get();
    auto error = state->stream.start(
        [raw](const float *interleaved, std::size_t frames, AudioServerCount count) {
            raw->deliver(interleaved, frames, count);
        },
        [raw](const QString &reason) {
            raw->lost = true;
            qCWarning(lcSystemAudio) << "system audio stopped:" << reason;
        },
        fragmentMs);
    if (error) {
        qCInfo(lcSystemAudio) << "system audio unavailable:" << *error;
        return false;
    }
    std::lock_guard lock(m_lock);
    m_activeState = std::move(state);
    return true;
}

void SystemAudioTapCapture::stop()
{
    std::unique_ptr<TapState> state;
    {
        std::lock_guard lock(m_lock);
        state = std::move(m_activeState);
    }
    // Outside the lock: stopping joins the audio thread, then the state goes.
    if (state)
        state->stream.stop();
}

bool SystemAudioTapCapture::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_activeState != nullptr;
}

bool SystemAudioTapCapture::endAt(std::int64_t agoMs, std::function<void()> onEnd)
{
    std::lock_guard lock(m_lock);
    // With no active capture this is false and `onEnd` is not passed on.
    return m_activeState && m_activeState->stream.endAt(agoMs, std::move(onEnd));
}

bool SystemAudioTapCapture::isLost() const
{
    std::lock_guard lock(m_lock);
    return m_activeState && m_activeState->lost;
}

std::size_t SystemAudioTapCapture::serverQueueFrames() const
{
    std::lock_guard lock(m_lock);
    return m_activeState ? m_activeState->stream.serverQueueFrames() : 0;
}

pid_t SystemAudioTapCapture::readerThread() const
{
    std::lock_guard lock(m_lock);
    return m_activeState ? m_activeState->stream.readerThread() : 0;
}
