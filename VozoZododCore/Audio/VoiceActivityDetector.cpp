#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace {

// 10^(-96/20) to six significant digits: at or below it the floor is returned.
constexpr float floorRms = 1.58489e-5f;
constexpr float initialSmoothedBar = 0.08f;
constexpr float attack = 0.65f;
constexpr float release = 0.28f;

} // namespace

namespace VoiceActivityDetector {

float computeRMS(std::span<const float> samples)
{
    if (samples.empty() || samples.data() == nullptr)
        return 0.0f;
    // Four independent sums so the loop vectorises without reassociating
    // (fast-math stays off: NaN must propagate).
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t n = samples.size();
    const float *p = samples.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double v = p[i + lane];
            sums[lane] += v * v;
        }
    }
    for (; i < n; ++i) {
        const double v = p[i];
        sums[0] += v * v;
    }
    const double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return static_cast<float>(std::sqrt(total / static_cast<double>(n)));
}

float computeRMS(const QList<float> &samples)
{
    return computeRMS(std::span<const float>(samples.constData(), samples.size()));
}

float rmsToDecibels(float rms)
{
    if (!(rms > floorRms))
        return silenceFloorDb;
    const float db = std::min(20.0f * std::log10(rms), 0.0f);
    return std::max(db, silenceFloorDb);
}

float loudnessDb(std::span<const float> samples)
{
    return rmsToDecibels(computeRMS(samples));
}

float normalizedLevel(float decibels, float minDb, float maxDb)
{
    if (!(minDb < maxDb))
        return 0.0f;
    float t = (decibels - minDb) / (maxDb - minDb);
    if (t > 1.0f)
        t = 1.0f;
    return t >= 0.0f ? t : 0.0f;
}

void computeWaveformBars(std::span<const float> samples, float minDb, float maxDb, std::span<float> bars)
{
    if (bars.empty())
        return;
    const std::size_t barCount = bars.size();
    const std::size_t n = samples.data() == nullptr ? 0 : samples.size();
    if (n == 0) {
        std::fill(bars.begin(), bars.end(), minimumBarValue);
        return;
    }
    const std::size_t chunk = n < barCount ? 1 : n / barCount;
    for (std::size_t i = 0; i < barCount; ++i) {
        const std::size_t start = i * chunk;
        if (start >= n) {
            bars[i] = minimumBarValue;
            continue;
        }
        const std::size_t end = i == barCount - 1 ? n : std::min(start + chunk, n);
        const float db = loudnessDb(samples.subspan(start, end - start));
        bars[i] = std::max(std::min(normalizedLevel(db, minDb, maxDb), 1.0f), minimumBarValue);
    }
}

QList<float> computeWaveformBars(std::span<const float> samples, int barCount, float minDb, float maxDb)
{
    QList<float> bars(std::max(barCount, 1));
    computeWaveformBars(samples, minDb, maxDb, std::span<float>(bars.data(), bars.size()));
    return bars;
}

QList<float> computeWaveformBars(const QList<float> &samples, int barCount, float minDb, float maxDb)
{
    return computeWaveformBars(std::span<const float>(samples.constData(), samples.size()), barCount, minDb, maxDb);
}

VADAnalysis analyze(const QList<float> &samples, float thresholdDb, int barCount)
{
    VADAnalysis analysis;
    analysis.rms = computeRMS(samples);
    analysis.decibels = rmsToDecibels(analysis.rms);
    analysis.isSpeech = thresholdDb <= analysis.decibels;
    analysis.normalizedLevel = normalizedLevel(analysis.decibels, meterMinDb, meterMaxDb);
    analysis.waveformBars = computeWaveformBars(samples, barCount, barMinDb, barMaxDb);
    return analysis;
}

} // namespace VoiceActivityDetector

VoiceActivityTracker::VoiceActivityTracker(float thresholdDb, double silenceTimeoutSeconds, int barCount)
    : m_thresholdDb(thresholdDb)
    , m_silenceTimeoutSeconds(silenceTimeoutSeconds >= 0.0 ? silenceTimeoutSeconds : 0.0)
    , m_barCount(std::max(barCount, 1))
    , m_smoothedBars(m_barCount, initialSmoothedBar)
{
}

void VoiceActivityTracker::reset()
{
    m_hasDetectedSpeech = false;
    m_continuousSilenceSeconds = 0.0;
    m_smoothedBars.fill(initialSmoothedBar, m_barCount);
}

VADTrackingUpdate VoiceActivityTracker::process(const QList<float> &samples, double frameDurationSeconds)
{
    VADTrackingUpdate update;
    update.analysis = VoiceActivityDetector::analyze(samples, m_thresholdDb, m_barCount);
    const bool speaking = update.analysis.isSpeech;

    if (speaking) {
        m_hasDetectedSpeech = true;
        m_continuousSilenceSeconds = 0.0;
    } else if (m_hasDetectedSpeech && frameDurationSeconds > 0.0) {
        // A negative or NaN duration adds nothing.
        m_continuousSilenceSeconds += frameDurationSeconds;
    }

    for (int i = 0; i < m_barCount; ++i) {
        const float old = m_smoothedBars[i];
        const float fresh = update.analysis.waveformBars[i];
        m_smoothedBars[i] = old + (fresh - old) * (fresh > old ? attack : release);
    }

    update.smoothedBars = m_smoothedBars;
    update.isCurrentlySpeaking = speaking;
    update.continuousSilenceSeconds = m_continuousSilenceSeconds;
    update.didTriggerSilenceTimeout = m_hasDetectedSpeech && m_silenceTimeoutSeconds > 0.0
        && m_continuousSilenceSeconds >= m_silenceTimeoutSeconds;
    return update;
}

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float quietestDb = -120.0f;

// Second-order sections of the audio cookbook's high- and low-pass filters,
// Butterworth (Q = 1/√2).
void design(float &b0, float &b1, float &b2, float &a1, float &a2, double cutoff, bool highPass)
{
    const double w = 2.0 * pi * cutoff / VoicedSpeechMeter::sampleRate;
    const double alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double edge = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    b0 = float(edge / a0);
    b1 = float((highPass ? -2.0 : 2.0) * edge / a0);
    b2 = float(edge / a0);
    a1 = float(-2.0 * c / a0);
    a2 = float((1.0 - alpha) / a0);
}

} // namespace

float VoicedSpeechMeter::Biquad::run(float x)
{
    // Transposed direct form II.
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

VoicedSpeechMeter::VoicedSpeechMeter()
{
    design(m_highPass.b0, m_highPass.b1, m_highPass.b2, m_highPass.a1, m_highPass.a2, 250.0, true);
    design(m_lowPass.b0, m_lowPass.b1, m_lowPass.b2, m_lowPass.a1, m_lowPass.a2, 3800.0, false);
    m_recentDb.fill(quietestDb);
}

void VoicedSpeechMeter::feed(std::span<const float> samples)
{
    for (const float s : samples)
        push(s == s ? std::clamp(s, -1.0f, 1.0f) : 0.0f);
}

void VoicedSpeechMeter::feed(std::span<const std::int16_t> samples)
{
    for (const std::int16_t s : samples)
        push(float(s) / 32768.0f);
}

void VoicedSpeechMeter::push(float sample)
{
    const float filtered = m_lowPass.run(m_highPass.run(sample));
    m_history[m_filled % historySamples] = filtered;
    ++m_filled;
    if (++m_sinceFrame == hopSamples) {
        m_sinceFrame = 0;
        if (m_filled >= historySamples)
            analyseFrame();
    }
}

VoicedSpeechMeter::Periodicity VoicedSpeechMeter::periodicity(std::span<const float> x)
{
    Periodicity result;
    if (x.size() < historySamples)
        return result;
    // YIN's difference function and its cumulative mean normalisation.
    std::array<float, longestPeriod + 2> normalised;
    normalised.fill(1.0f);
    double cumulative = 0;
    for (std::size_t tau = 1; tau <= longestPeriod; ++tau) {
        double d = 0;
        for (std::size_t j = 0; j < windowSamples; ++j) {
            const double delta = double(x[j]) - double(x[j + tau]);
            d += delta * delta;
        }
        cumulative += d;
        normalised[tau] = cumulative > 1e-12 ? float(d * double(tau) / cumulative) : 1.0f;
    }
    std::size_t best = 0;
    for (std::size_t tau = shortestPeriod; tau <= longestPeriod; ++tau) {
        if (normalised[tau] < result.aperiodicity) {
            result.aperiodicity = normalised[tau];
            best = tau;
        }
    }
    if (best == 0)
        return result;
    // The parabola through the least value and its neighbours.
    const double before = normalised[best - 1], at = normalised[best], after = normalised[best + 1];
    const double curve = before - 2.0 * at + after;
    const double shift = curve > 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    result.period = float(double(best) + shift);
    return result;
}

void VoicedSpeechMeter::analyseFrame()
{
    std::array<float, historySamples> window;
    // Oldest first: the ring's next write position holds the oldest sample.
    const std::size_t start = m_filled % historySamples;
    for (std::size_t i = 0; i < historySamples; ++i)
        window[i] = m_history[(start + i) % historySamples];
    double energy = 0;
    for (std::size_t i = historySamples - windowSamples; i < historySamples; ++i)
        energy += double(window[i]) * double(window[i]);
    const double meanSquare = energy / double(windowSamples);
    Frame frame;
    frame.bandDb = meanSquare > 1e-12 ? std::max(quietestDb, float(10.0 * std::log10(meanSquare))) : quietestDb;
    m_recentDb[m_frames % floorFrames] = frame.bandDb;
    const std::size_t counted = std::min(m_frames + 1, floorFrames);
    frame.floorDb = *std::min_element(m_recentDb.begin(), m_recentDb.begin() + std::ptrdiff_t(counted));
    const Periodicity found = periodicity(window);
    frame.aperiodicity = found.aperiodicity;
    frame.period = found.period;
    frame.voiced = frame.aperiodicity <= voicedAperiodicity;
    frame.speech = frame.voiced && frame.bandDb >= frame.floorDb + speechAboveFloorDb;
    const bool steady =
        frame.voiced && m_last.voiced && std::abs(frame.period - m_last.period) <= steadyPitchChange * frame.period;
    const auto known = std::find_if(m_heldTones.begin(), m_heldTones.end(), [&](const HeldTone &tone) {
        return frame.voiced && tone.period > 0 && m_frames - tone.lastFrame <= heldToneMemoryFrames
            && std::abs(frame.period - tone.period) <= steadyPitchChange * frame.period;
    });
    m_steadyRun = steady ? m_steadyRun + 1 : 1;
    if (known != m_heldTones.end() || m_steadyRun >= heldToneFrames) {
        // A held tone: its speech frames so far are taken back, and none
        // of its frames count from now on.
        m_speechFrames -= std::min(m_speechFrames, m_steadySpeech);
        m_steadySpeech = 0;
        frame.speech = false;
        HeldTone &kept = known != m_heldTones.end()
            ? *known
            : *std::min_element(m_heldTones.begin(), m_heldTones.end(),
                                [](const HeldTone &a, const HeldTone &b) { return a.lastFrame < b.lastFrame; });
        kept = {frame.period, m_frames};
    } else {
        m_steadySpeech = steady ? m_steadySpeech + frame.speech : frame.speech;
    }
    ++m_frames;
    m_voicedFrames += frame.voiced;
    m_speechFrames += frame.speech;
    m_last = frame;
}
