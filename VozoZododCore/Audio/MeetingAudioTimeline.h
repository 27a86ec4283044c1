#pragma once

#include "VozoZododCore/Audio/AudioGapFiller.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
// A process starved of the processor reads each side when its thread gets
// a turn, and the far side's reads may fall seconds behind the
// microphone's: the microphone's audio, gaps filled, waits until the far
// side's of its time is queued in the mixer, while the far side still
// comes (it sent something within farSideWaitMs, not counting time its
// reader could not run: its server holds what it sent meanwhile), and for
// no more of the microphone's audio than that wait, with what the far
// side's server last said it held for us and the time its reader could
// not run since it was last caught up (a reader given a short turn now
// and then reads a little of what it owes, and falls further behind), and
// never more than farSideLongestWaitMs. Each side's start is where the server's count, however old,
// says its first buffer was recorded; each side's gaps trust an old count
// only for what it shows was recorded (AudioGapFiller), so a far side read
// seconds late goes into the mixer as soon as a count shows its stretch
// whole, and the microphone's wait for it is short.
//
// Pure: every time is in milliseconds on one monotonic clock, given with
// the call. Not thread-safe: its owner calls it under its own lock.
class MeetingAudioTimeline
{
public:
    // The microphone's audio waits this long after the far side's latest
    // buffer for the far side's audio of its time, not counting time its
    // reader was held back (setFarSideHeldBackMs); a far side silent longer
    // has stopped.
    static constexpr qint64 farSideWaitMs = 8000;
    // A far side whose reader is held back for good is not waited for
    // longer than this: the microphone's audio waiting for it stays in
    // memory, and the live transcript waits too.
    static constexpr qint64 farSideLongestWaitMs = 20 * farSideWaitMs;

    explicit MeetingAudioTimeline(MeetingAudioMixer &mixer);

    // When the recording's first microphone sample was heard: a buffer of
    // `frames` at `rate` that came at `nowMs` with the server's `count`.
    // The first call counts.
    void startMicrophoneAt(qint64 nowMs, std::size_t frames, double rate, AudioServerCount count);
    // The microphone's buffers come in this format and go to `sink` from
    // now on (AudioGapFiller::setSource).
    void setMicrophone(double sampleRate, int channels, AudioGapFiller::Sink sink, qint64 lastMs,
                       std::size_t queueFrames);
    // A microphone buffer that came at `nowMs`; the one before at `lastMs`;
    // `count` as for AudioGapFiller::take.
    void takeMicrophone(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs,
                        AudioServerCount count);

    // A block of system audio of the streams `source` (any token naming
    // them: other streams, other gaps) that came at `nowMs`; `queueFrames`
    // as for setMicrophone, `count` as for takeMicrophone.
    void takeFarSide(const void *source, std::span<const float> mono, double sampleRate, std::size_t queueFrames,
                     AudioServerCount count, qint64 nowMs);
    // The far side's next block starts its gaps afresh, from whatever streams.
    void forgetFarSideSource() { m_farSideSource = nullptr; }
    // Of the time since the far side's latest block, how long its reader
    // could not run (waiting for a processor): no silence of
    // the far side's, as its server holds what came meanwhile. Told before
    // a microphone buffer; 0 again with each far-side block.
    void setFarSideHeldBackMs(qint64 heldBackMs) { m_farSideHeldBackMs = std::max<qint64>(heldBackMs, 0); }

    // Nothing comes any more (the stop, at `nowMs`; the microphone's last
    // buffer came at `micLastMs`): what was held goes on, the far side's
    // first, and waits until now become silence.
    void finish(qint64 micLastMs, qint64 nowMs);

private:
    bool microphoneWaitsForFarSide(qint64 nowMs) const;
    // The microphone's audio, gaps filled, in order.
    void queueMicrophone(const float *interleaved, std::size_t frames);
    // Passes on what waits of it as far as the far side's queued audio
    // reaches, or all of it (`all`, or no far side to wait for at `nowMs`).
    void passMicrophone(qint64 nowMs, bool all);

    MeetingAudioMixer &m_mixer;
    AudioGapFiller m_microphone;
    AudioGapFiller m_farSide;
    qint64 m_micStartMs = -1;
    const void *m_farSideSource = nullptr;
    qint64 m_farSideLastMs = -1;
    qint64 m_farSideHeldBackMs = 0;
    // What its reader was held back before its latest block, since the far
    // side's audio last reached the microphone's.
    qint64 m_farSideBehindMs = 0;
    double m_microphoneRate = 0.0;
    std::size_t m_microphoneChannels = 1;
    AudioGapFiller::Sink m_microphoneSink;
    std::vector<float> m_microphoneWaiting; // interleaved; the first m_microphonePassed went on
    std::size_t m_microphonePassed = 0;
    // What each side's server held for us at least at its latest buffer,
    // by its count (AudioServerCount::heldFrames); the far side's -1 when
    // not known, the microphone's 0.
    double m_microphoneQueuedSeconds = 0.0;
    double m_farSideQueuedSeconds = -1.0;
};
