#include "VozoZododCore/Audio/MeetingAudioTimeline.h"

#include "VozoZododCore/Audio/MeetingAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// When the first of `frames` that came at `nowMs` was recorded: before the
// server's count by what it had recorded from it on. An old count tells
// that only of audio it counted: the server may have been held still since.
qint64 recordedMs(qint64 nowMs, std::size_t frames, double rate, AudioServerCount count)
{
    const auto span = [rate](std::int64_t recorded) { return qint64(std::llround(double(recorded) * 1000.0 / rate)); };
    if (count.isKnown() && !count.isFresh() && count.frames >= 0)
        return nowMs - count.ageMs - span(std::int64_t(frames) + count.frames);
    return nowMs - span(std::int64_t(frames) + std::max<std::int64_t>(count.freshFrames(rate), 0));
}

// What the server holds for us by `count`, in seconds; -1 when not known.
double heldSeconds(AudioServerCount count, double rate)
{
    return rate > 0.0 && count.isKnown() ? double(count.heldFrames(rate)) / rate : -1.0;
}

} // namespace

MeetingAudioTimeline::MeetingAudioTimeline(MeetingAudioMixer &mixer) : m_mixer(mixer) {}

void MeetingAudioTimeline::startMicrophoneAt(qint64 nowMs, std::size_t frames, double rate, AudioServerCount count)
{
    if (m_micStartMs < 0 && rate > 0.0)
        m_micStartMs = recordedMs(nowMs, frames, rate, count);
}

void MeetingAudioTimeline::setMicrophone(double sampleRate, int channels, AudioGapFiller::Sink sink, qint64 lastMs,
                                         std::size_t queueFrames)
{
    // What the previous source held goes on to its own sink, in its format.
    m_microphone.setSource(
        sampleRate, channels, [this](const float *interleaved, std::size_t frames) { queueMicrophone(interleaved, frames); },
        lastMs, queueFrames);
    passMicrophone(lastMs, true);
    m_microphoneRate = sampleRate;
    m_microphoneChannels = std::size_t(std::max(channels, 1));
    m_microphoneSink = std::move(sink);
}

void MeetingAudioTimeline::takeMicrophone(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs,
                                          AudioServerCount count)
{
    m_microphoneQueuedSeconds = std::max(heldSeconds(count, m_microphoneRate), 0.0);
    m_microphone.take(interleaved, frames, lastMs, nowMs, count, !microphoneWaitsForFarSide(nowMs));
    passMicrophone(nowMs, false);
}

void MeetingAudioTimeline::takeFarSide(const void *source, std::span<const float> mono, double sampleRate,
                                       std::size_t queueFrames, AudioServerCount count, qint64 nowMs)
{
    if (mono.empty() || !(sampleRate > 0.0))
        return;
    if (m_farSideSource != source) {
        m_farSideSource = source;
        m_farSide.setSource(
            sampleRate, 1,
            [mixer = &m_mixer, sampleRate](const float *samples, std::size_t frames) {
                if (samples)
                    mixer->ingestRemote({samples, frames}, sampleRate);
                else
                    mixer->ingestRemoteSilence(frames, sampleRate);
            },
            m_farSideLastMs, queueFrames);
    }
    // Its first block goes where it was recorded on the microphone's clock.
    if (!m_mixer.isRemotePlaced() && m_micStartMs >= 0)
        m_mixer.placeRemote(std::int64_t(double(recordedMs(nowMs, mono.size(), sampleRate, count) - m_micStartMs)
                                         * MeetingAudioMixer::targetSampleRate / 1000.0));
    m_farSideQueuedSeconds = heldSeconds(count, sampleRate);
    m_farSideBehindMs += std::exchange(m_farSideHeldBackMs, 0);
    m_farSide.take(mono.data(), mono.size(), std::exchange(m_farSideLastMs, nowMs), nowMs, count);
}

void MeetingAudioTimeline::finish(qint64 micLastMs, qint64 nowMs)
{
    m_farSide.finish(m_farSideLastMs, nowMs);
    m_microphone.finish(micLastMs, nowMs);
    passMicrophone(nowMs, true);
}

void MeetingAudioTimeline::queueMicrophone(const float *interleaved, std::size_t frames)
{
    AudioGapFiller::append(m_microphoneWaiting, interleaved, frames * m_microphoneChannels);
}

void MeetingAudioTimeline::passMicrophone(qint64 nowMs, bool all)
{
    const std::size_t waiting = (m_microphoneWaiting.size() - m_microphonePassed) / m_microphoneChannels;
    if (waiting == 0 || !m_microphoneSink)
        return;
    std::size_t frames = waiting;
    // Since its latest buffer, or before its first since the start; time
    // its reader could not run is no silence of the far side's.
    const qint64 farSideSince = m_farSideLastMs >= 0 ? m_farSideLastMs : m_micStartMs;
    if (!all && m_mixer.isSystemAudioActive() && farSideSince >= 0
        && nowMs - farSideSince - m_farSideHeldBackMs < farSideWaitMs) {
        const std::optional<std::int64_t> lead = m_mixer.remoteLead();
        const double reach = lead ? double(std::max<std::int64_t>(*lead, 0)) * m_microphoneRate
                / MeetingAudioMixer::targetSampleRate
                                  : 0.0;
        // Never more than that wait's length of it, with what the far
        // side's server said it still held for us and the time its reader
        // was held back since it was caught up: a far side that keeps
        // coming without its audio being queued (a burst it holds) holds
        // back no more than a far side that stopped, while one read
        // seconds behind (its server holds them) is waited for.
        const double owedMs = std::max(m_farSideQueuedSeconds, 0.0) * 1000.0;
        const double waitMs = std::min(double(farSideWaitMs + m_farSideBehindMs + m_farSideHeldBackMs) + owedMs,
                                       double(farSideLongestWaitMs));
        const auto longest = std::size_t(waitMs / 1000.0 * m_microphoneRate);
        frames = std::max(std::min(waiting, std::size_t(reach)), waiting - std::min(waiting, longest));
    }
    if (frames == waiting)
        m_farSideBehindMs = 0; // the far side caught up, or is no longer waited for
    if (frames == 0)
        return;
    m_microphoneSink(m_microphoneWaiting.data() + m_microphonePassed, frames);
    m_microphonePassed += frames * m_microphoneChannels;
    // Room is made once what was passed is most of it, not at every buffer.
    if (m_microphonePassed * 2 >= m_microphoneWaiting.size()) {
        m_microphoneWaiting.erase(m_microphoneWaiting.begin(),
                                  m_microphoneWaiting.begin() + std::ptrdiff_t(m_microphonePassed));
        m_microphonePassed = 0;
    }
}

bool MeetingAudioTimeline::microphoneWaitsForFarSide(qint64 nowMs) const
{
    if (!m_microphone.isHolding() || !m_farSideSource || m_farSideLastMs < 0)
        return false;
    // The far side still coming holds its own burst, or its server holds
    // more of it for us than the microphone's does: what the microphone
    // holds would be mixed before the far side's audio of its time came.
    if (nowMs - m_farSideLastMs < AudioGapFiller::gapMs)
        return m_farSide.isHolding()
            || m_farSideQueuedSeconds > m_microphoneQueuedSeconds + AudioGapFiller::burstStepSeconds;
    return m_farSideLastMs < m_microphone.resumedMs() && nowMs - m_microphone.resumedMs() < AudioGapFiller::gapMs;
}
