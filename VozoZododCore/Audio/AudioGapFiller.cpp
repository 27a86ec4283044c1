#include "VozoZododCore/Audio/AudioGapFiller.h"

#include <algorithm>
#include <utility>

void AudioGapFiller::setSource(double sampleRate, int channels, Sink sink, qint64 lastMs, std::size_t queueFrames)
{
    if (isHolding())
        release(lastMs);
    m_rate = sampleRate;
    m_channels = std::size_t(std::max(channels, 1));
    m_sink = std::move(sink);
    m_queueFrames = queueFrames;
}

void AudioGapFiller::take(const float *interleaved, std::size_t frames, qint64 lastMs, qint64 nowMs,
                          AudioServerCount count, bool mayRelease)
{
    if (!m_sink)
        return;
    // A burst that stops for a while and goes on (a busy server, or our
    // thread waiting for the processor) is one burst: what comes after its
    // pause is the rest of what it held, not new audio, or it would be put
    // after silence that already stands for it and the recording would run
    // ahead of the clock. It was still coming when it stopped if it came
    // nearer the clock by a step just before.
    const bool paused = lastMs >= 0 && nowMs - lastMs >= settleMs / 2;
    // Nor is a pause that follows a buffer after which the server still
    // held audio for us, or whose count was too old to tell: our reader
    // was starved again while behind (what is held may be waiting for the
    // far side of a meeting meanwhile), and what the server held is not
    // missing. The whole stretch is told once a fresh count comes.
    const bool stillQueued =
        !m_lastCount.isFresh() || double(m_lastCount.freshFrames(m_rate)) / m_rate > shortestFillSeconds;
    const bool burstGoesOn = isHolding() && (lastMs - m_markMs < burstPauseMs || stillQueued);
    if (lastMs >= 0 && nowMs - lastMs >= gapMs && !burstGoesOn) {
        // Lost again soon after it came back: what came in between goes at
        // its time before the new gap.
        if (isHolding())
            release(lastMs);
        m_gapFromMs = lastMs;
        m_markShortfall = std::numeric_limits<double>::infinity();
        m_markMs = nowMs;
        m_resumedMs = nowMs;
    }
    if (!isHolding()) {
        m_sink(interleaved, frames);
        return;
    }
    hold(interleaved, frames);
    const double heldSeconds = double(m_held.size() / m_channels) / m_rate;
    const double shortfall = double(nowMs - m_gapFromMs) / 1000.0 - heldSeconds;
    if (shortfall < m_markShortfall - burstStepSeconds) {
        m_markShortfall = shortfall;
        m_markMs = nowMs;
    } else if (paused) {
        m_markMs = nowMs; // its pace is seen afresh from here
    }
    m_lastCount = count;
    if (!mayRelease)
        return;
    passCounted(nowMs, count);
    // Covered: nothing of the gap is missing, or the server holds the rest
    // for us, which comes after the held audio, at its time. Or flowing at
    // the clock's pace: then what the server holds is not missing either.
    // Without a fresh count a reader still behind looks the same as a
    // source that lost audio, so the held audio waits for one.
    const bool counted = count.isFresh();
    const std::size_t queued = counted ? std::size_t(count.freshFrames(m_rate)) : 0;
    const bool covered = shortfall <= 0.0
        || (queued > 0 && shortfall - double(queued) / m_rate <= shortestFillSeconds);
    if (covered || (counted && nowMs - m_markMs >= settleMs))
        release(nowMs, queued);
}

void AudioGapFiller::passCounted(qint64 nowMs, AudioServerCount count)
{
    const qint64 countedMs = nowMs - count.ageMs;
    if (!count.isKnown() || countedMs <= m_gapFromMs)
        return;
    // What the server had recorded since the gap began, by its moment: what
    // came since and what it still held for us then (less than what came
    // when some of that was recorded after it).
    const std::size_t heldFrames = m_held.size() / m_channels;
    const std::int64_t recorded = std::int64_t(heldFrames) + count.frames;
    const qint64 spanMs = countedMs - m_gapFromMs;
    if (recorded <= 0 || double(spanMs) / 1000.0 - double(recorded) / m_rate > shortestFillSeconds)
        return;
    // Whole until then: what was held of that stretch goes on. The gap, if
    // any, begins after it; the shortfall against the clock stays as it was.
    const qint64 passedMs = std::min(
        spanMs, qint64(double(std::min(heldFrames, std::size_t(recorded))) * 1000.0 / m_rate));
    const std::size_t passed = framesIn(passedMs);
    if (passed == 0)
        return;
    m_sink(m_held.data(), passed);
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(passed * m_channels));
    m_gapFromMs += passedMs;
}

void AudioGapFiller::finish(qint64 lastMs, qint64 nowMs)
{
    if (!m_sink)
        return;
    // A stop that read on until what the server had recorded by then came
    // gets that audio after its moment: it was all recorded before it, so
    // what is held spans the time until the stop at most, however late it
    // came. Counting the wait for it as missing would add after the stop.
    if (isHolding())
        release(std::min(lastMs, nowMs));
    if (lastMs >= 0 && nowMs - lastMs >= gapMs)
        m_sink(nullptr, framesIn(nowMs - lastMs));
}

void AudioGapFiller::append(std::vector<float> &to, const float *interleaved, std::size_t count)
{
    if (interleaved)
        to.insert(to.end(), interleaved, interleaved + count);
    else
        to.insert(to.end(), count, 0.0f);
}

void AudioGapFiller::hold(const float *interleaved, std::size_t frames)
{
    append(m_held, interleaved, frames * m_channels);
}

void AudioGapFiller::release(qint64 heldUntilMs, std::size_t queuedFrames)
{
    const std::size_t heldFrames = m_held.size() / m_channels;
    const std::size_t spanned = framesIn(heldUntilMs - m_gapFromMs);
    const std::size_t come = heldFrames + queuedFrames;
    const std::size_t missing =
        spanned > come && double(spanned - come) / m_rate > shortestFillSeconds ? spanned - come : 0;
    // The burst: what came before the held audio flowed at the clock's pace.
    const std::size_t burst = heldFrames - std::min(heldFrames, framesIn(heldUntilMs - m_markMs));
    // The server's queue for us was full, so what it sent first is all it
    // kept of the gap's start (the burst is known to a step of the clock).
    const bool queueFilled = m_queueFrames > 0 && double(burst) + burstStepSeconds * m_rate >= double(m_queueFrames);
    const std::size_t first = missing > 0 && queueFilled ? burst : 0;
    if (first > 0)
        m_sink(m_held.data(), first);
    if (missing > 0)
        m_sink(nullptr, missing);
    if (heldFrames > first)
        m_sink(m_held.data() + first * m_channels, heldFrames - first);
    std::vector<float>().swap(m_held);
    m_gapFromMs = -1;
    m_resumedMs = -1;
}

std::size_t AudioGapFiller::framesIn(qint64 ms) const
{
    return ms > 0 ? std::size_t(double(ms) / 1000.0 * m_rate) : 0;
}
