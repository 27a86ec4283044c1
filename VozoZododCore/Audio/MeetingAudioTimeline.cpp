#include "VozoZododCore/Audio/MeetingAudioTimeline.h"

#include "VozoZododCore/Audio/MeetingAudioMixer.h"

#include <utility>

void MeetingAudioTimeline::startMicrophoneAt(qint64 ms)
{
    if (m_micStartMs < 0)
        m_micStartMs = ms;
}

void MeetingAudioTimeline::setMicrophone(double sampleRate, int channels, AudioGapFiller::Sink sink, qint64 lastMs,
                                         std::size_t queueFrames)
{
    m_microphoneRate = sampleRate;
    m_microphone.setSource(sampleRate, channels, std::move(sink), lastMs, queueFrames);
}

void MeetingAudioTimeline::takeMicrophone(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs,
                                          std::int64_t queuedFrames)
{
    m_microphoneQueuedSeconds = queuedFrames >= 0 && m_microphoneRate > 0.0 ? double(queuedFrames) / m_microphoneRate : 0.0;
    m_microphone.take(interleaved, frames, lastMs, nowMs, queuedFrames, !microphoneWaitsForFarSide(nowMs));
}

void MeetingAudioTimeline::takeFarSide(const void *source, std::span<const float> mono, double sampleRate,
                                       std::size_t queueFrames, std::int64_t queuedFrames, qint64 nowMs)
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
    // Its first block ends now on the microphone's clock.
    if (!m_mixer.isRemotePlaced() && m_micStartMs >= 0)
        m_mixer.placeRemote(std::int64_t(double(nowMs - m_micStartMs) * MeetingAudioMixer::targetSampleRate / 1000.0)
                            - std::int64_t(MeetingAudioMixer::decimatedLength(mono.size(), sampleRate)));
    m_farSideQueuedSeconds = queuedFrames >= 0 ? double(queuedFrames) / sampleRate : -1.0;
    m_farSide.take(mono.data(), mono.size(), std::exchange(m_farSideLastMs, nowMs), nowMs, queuedFrames);
}

void MeetingAudioTimeline::finish(qint64 micLastMs, qint64 nowMs)
{
    m_farSide.finish(m_farSideLastMs, nowMs);
    m_microphone.finish(micLastMs, nowMs);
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
