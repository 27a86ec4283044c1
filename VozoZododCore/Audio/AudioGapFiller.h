#pragma once

#include "VozoZododCore/Audio/AudioServerCount.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// Keeps a recording on the wall clock through gaps in its audio: time in
// which no audio came becomes silence, and audio that came is passed on
// once, in order, at its time.
//
// After a gap a source may send nothing for it (a device that overran, a
// server started again) or what it kept, in one burst (a server that was
// held still, or that kept what we did not read while we were stalled).
// What comes after a gap is held while it comes faster than the clock
// runs; once it flows at the clock's pace, stops coming, or its source is
// replaced, it goes on with the part of the gap it does not cover as
// silence. A server held still sends the newest its devices kept: silence
// first, then what was held. A server that went on while we read nothing
// keeps all of it in its queue for us until that queue is full, and then
// drops what comes: a burst that fills the queue goes at the gap's start,
// then the silence, then what came once the queue had room again.
// A burst of any size is taken: no more is held than the time since the
// gap began.
//
// A pause in our reads is no gap in the audio when the server says it
// recorded what the pause missed and holds it for us (our process starved
// of the processor reads its queue late, in pieces, and may stay behind).
// Any count, however old, that shows the server had recorded the gap up to
// its moment lets what was held of that stretch go on at once, at its
// time; an old count never shows a hole, as the server may have been held
// still since it counted (what an old count says about the time after it
// is nothing). Once what comes flows at the clock's pace, what a fresh
// count says the server still holds counts as come, and only what neither
// came nor waits in its queue becomes silence. While no fresh count comes,
// the rest waits for one, or for the held audio to cover the gap. Further
// pauses in our reads while the count is old, or while it says the server
// still holds audio for us, are no gaps either: a reader starved again
// while behind.
//
// Pure: every time is in milliseconds on one monotonic clock, given with
// the call; `lastMs` is when the buffer before came (from this source or an
// earlier one), -1 before the first. Not thread-safe: its owner calls it
// under its own lock.
class AudioGapFiller
{
public:
    // Where the recording goes, in order. `interleaved` null is `frames`
    // of silence.
    using Sink = std::function<void(const float *interleaved, std::size_t frames)>;

    // A pause in the buffers this long is a gap in the audio.
    static constexpr qint64 gapMs = 500;
    // What comes after a gap flows at the clock's pace once, for this long,
    // it has not caught up with the clock by more than a step.
    static constexpr qint64 settleMs = 400;
    static constexpr double burstStepSeconds = 0.1;
    // A burst comes nearer the clock by a step within this long while it
    // comes (at three times the clock's pace or faster; a server's queue
    // is read much faster than that).
    static constexpr qint64 burstPauseMs = 50;
    // Less missing than this is the buffers' own jitter, not a gap.
    static constexpr double shortestFillSeconds = 0.1;

    // Audio comes in this format and goes to `sink` from now on. What the
    // previous source sent after its last gap goes to that source's sink
    // first, with the gap's silence: its last buffer came at `lastMs`.
    // `queueFrames` is how much the server keeps for us while we read
    // none (AudioRecordStream::serverQueueFrames): a burst that size with
    // the gap's end still missing is the one sign that it kept the oldest
    // (it tells a record stream of no overflow, and its read and write
    // indexes count only what it queued). 0 when not known: the burst then
    // goes last, joined to what follows it, so that nothing of what goes
    // on after the gap is cut from it.
    void setSource(double sampleRate, int channels, Sink sink, qint64 lastMs, std::size_t queueFrames = 0);

    // A buffer of the current source that came at `nowMs` with the
    // server's count of the stream (AudioRecordStream's data callback).
    // While `mayRelease` is false what was held after a gap stays held (the
    // other side of a meeting has not yet sent its own audio of that time).
    void take(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs, AudioServerCount count,
              bool mayRelease = true);

    // Nothing comes any more (the stop, at `nowMs`): what was held goes on,
    // and a wait for audio that lasts until now becomes silence too. The
    // last buffer may have come after the stop (`lastMs` > `nowMs`: it was
    // read from what the server held at the stop): the recording still
    // ends at the stop.
    void finish(qint64 lastMs, qint64 nowMs);

    // Appends `count` samples to `to`; a null `interleaved` is that much
    // silence (a hole in what came).
    static void append(std::vector<float> &to, const float *interleaved, std::size_t count);

    // Audio that came after a gap is held back.
    bool isHolding() const { return m_gapFromMs >= 0; }
    // When the first buffer after the gap being held came.
    qint64 resumedMs() const { return m_resumedMs; }

private:
    void hold(const float *interleaved, std::size_t frames);
    // Passes on what is held of the stretch that `count` shows whole up to
    // its moment; the gap then begins after it.
    void passCounted(qint64 nowMs, AudioServerCount count);
    // The stretch from the gap's start to `heldUntilMs`, when the last held
    // buffer came: silence for what neither the held audio nor the
    // `queuedFrames` still to come cover, then the held audio.
    void release(qint64 heldUntilMs, std::size_t queuedFrames = 0);
    std::size_t framesIn(qint64 ms) const;

    double m_rate = 0.0;
    std::size_t m_channels = 0;
    Sink m_sink;
    std::size_t m_queueFrames = 0;

    std::vector<float> m_held; // interleaved
    // When the last buffer before the gap came; -1 when nothing is held.
    qint64 m_gapFromMs = -1;
    // The lowest shortfall of the held audio against the clock, in seconds,
    // and when it was reached.
    double m_markShortfall = std::numeric_limits<double>::infinity();
    qint64 m_markMs = 0;
    qint64 m_resumedMs = -1;
    // The server's count with the latest buffer.
    AudioServerCount m_lastCount;
};
