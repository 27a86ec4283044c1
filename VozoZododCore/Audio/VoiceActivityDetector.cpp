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
