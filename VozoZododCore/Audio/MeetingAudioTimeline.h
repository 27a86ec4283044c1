#pragma once

#include "VozoZododCore/Audio/AudioGapFiller.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <span>

class MeetingAudioMixer;

// Both sides of a meeting's recording on the wall clock: the microphone's
// buffers and the far side's (system audio) each go through gaps of their
// own, so that time in which a side sent nothing is silence at that side's
// time and what it held back goes where the server's timing says; the
// mixer puts the far side's audio where its time falls in the microphone's.
//
// A stall of the whole process or of the server stops both sides, and the
// far side's buffers may come back a little after the microphone's: the
// microphone's audio held after a gap waits for the far side's of the same
// stretch while the far side holds a burst it still receives or its server
// still holds more of it for us than the microphone's does, and while it
// has sent nothing since before the microphone came back, for as long as a
// pause is not yet a gap. A far side still silent then has a gap of its
// own.
//
// Pure: every time is in milliseconds on one monotonic clock, given with
// the call. Not thread-safe: its owner calls it under its own lock.
class MeetingAudioTimeline
{
public:
    explicit MeetingAudioTimeline(MeetingAudioMixer &mixer) : m_mixer(mixer) {}

    // When the recording's first microphone sample was heard; the first
    // call counts.
    void startMicrophoneAt(qint64 ms);
    // The microphone's buffers come in this format and go to `sink` from
    // now on (AudioGapFiller::setSource).
    void setMicrophone(double sampleRate, int channels, AudioGapFiller::Sink sink, qint64 lastMs,
                       std::size_t queueFrames);
    // A microphone buffer that came at `nowMs`; the one before at `lastMs`;
    // `queuedFrames` as for AudioGapFiller::take.
    void takeMicrophone(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs,
                        std::int64_t queuedFrames);

    // A block of system audio of the streams `source` (any token naming
    // them: other streams, other gaps) that came at `nowMs`; `queueFrames`
    // as for setMicrophone, `queuedFrames` as for takeMicrophone.
    void takeFarSide(const void *source, std::span<const float> mono, double sampleRate, std::size_t queueFrames,
                     std::int64_t queuedFrames, qint64 nowMs);
    // The far side's next block starts its gaps afresh, from whatever streams.
    void forgetFarSideSource() { m_farSideSource = nullptr; }

    // Nothing comes any more (the stop, at `nowMs`; the microphone's last
    // buffer came at `micLastMs`): what was held goes on, the far side's
    // first, and waits until now become silence.
    void finish(qint64 micLastMs, qint64 nowMs);

private:
    bool microphoneWaitsForFarSide(qint64 nowMs) const;

    MeetingAudioMixer &m_mixer;
    AudioGapFiller m_microphone;
    AudioGapFiller m_farSide;
    qint64 m_micStartMs = -1;
    const void *m_farSideSource = nullptr;
    qint64 m_farSideLastMs = -1;
    double m_microphoneRate = 0.0;
    // What each side's server held for us at its latest buffer, by its
    // count; the far side's -1 when not known, the microphone's 0.
    double m_microphoneQueuedSeconds = 0.0;
    double m_farSideQueuedSeconds = -1.0;
};
