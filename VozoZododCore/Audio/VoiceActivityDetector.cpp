#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include "VozoZododCore/Audio/SampleLanes_p.h"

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
using Lanes = SampleLanes;
typedef double DoubleLanes __attribute__((vector_size(32)));

// Four filters side by side, one a lane, each with the arithmetic of a
// Biquad run alone (no fused or reordered operations), so each lane's
// output is that filter's to the bit.
struct BiquadLanes
{
    Lanes b0, b1, b2, a1, a2, z1, z2;

    template <typename Biquad>
    BiquadLanes(const Biquad &f0, const Biquad &f1, const Biquad &f2, const Biquad &f3)
        : b0{f0.b0, f1.b0, f2.b0, f3.b0}
        , b1{f0.b1, f1.b1, f2.b1, f3.b1}
        , b2{f0.b2, f1.b2, f2.b2, f3.b2}
        , a1{f0.a1, f1.a1, f2.a1, f3.a1}
        , a2{f0.a2, f1.a2, f2.a2, f3.a2}
        , z1{f0.z1, f1.z1, f2.z1, f3.z1}
        , z2{f0.z2, f1.z2, f2.z2, f3.z2}
    {
    }
    // Puts lane `lane`'s state back into `f`.
    template <typename Biquad>
    void keep(std::size_t lane, Biquad &f) const
    {
        f.z1 = z1[lane];
        f.z2 = z2[lane];
    }
    Lanes run(Lanes x)
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

constexpr float quietestDb = -120.0f;

enum class Pass { low, high, band };

// Second-order sections of the audio cookbook's filters at `rate`: high-
// and low-pass Butterworth (Q = 1/√2), band-pass with a constant peak gain
// of 1 at `cutoff` over the width `q` gives.
template <typename Biquad>
void design(Biquad &f, double cutoff, Pass pass, double rate = VoicedSpeechMeter::sampleRate, double q = std::sqrt(0.5))
{
    const double w = 2.0 * pi * cutoff / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    if (pass == Pass::band) {
        f.b0 = float(alpha / a0);
        f.b1 = 0;
        f.b2 = float(-alpha / a0);
    } else {
        const double edge = pass == Pass::high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        f.b0 = float(edge / a0);
        f.b1 = float((pass == Pass::high ? -2.0 : 2.0) * edge / a0);
        f.b2 = float(edge / a0);
    }
    f.a1 = float(-2.0 * c / a0);
    f.a2 = float((1.0 - alpha) / a0);
}

// A band from `low` to `high` Hz as a high-pass and a low-pass section.
template <typename Biquad>
void designBand(Biquad (&f)[2], double low, double high)
{
    design(f[0], low, Pass::high);
    design(f[1], high, Pass::low);
}

float distanceDb(const std::array<float, VoicedSpeechMeter::shapeBands> &a,
                 const std::array<float, VoicedSpeechMeter::shapeBands> &b)
{
    float sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum / float(a.size()));
}

} // namespace

VoicedSpeechMeter::Tally VoicedSpeechMeter::Tally::operator-(const Tally &before) const
{
    const auto less = [](std::size_t a, std::size_t b) { return a > b ? a - b : 0; };
    Tally t;
    t.frames = less(frames, before.frames);
    t.voiced = less(voiced, before.voiced);
    t.speech = less(speech, before.speech);
    t.newVowels = less(newVowels, before.newVowels);
    t.loud = less(loud, before.loud);
    t.articulated = less(articulated, before.articulated);
    t.movedBetween = less(movedBetween, before.movedBetween);
    t.syllableEnergy = std::max(0.0, syllableEnergy - before.syllableEnergy);
    const auto fewer = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; };
    for (std::size_t k = 0; k < levelSteps; ++k) {
        const AtLevel &now = byLevel[k], &then = before.byLevel[k];
        t.byLevel[k] = {fewer(now.voiced, then.voiced), fewer(now.newVowels, then.newVowels),
                        fewer(now.loud, then.loud), fewer(now.articulated, then.articulated)};
    }
    return t;
}

double VoicedSpeechMeter::Tally::syllableDb() const
{
    return loud ? std::sqrt(syllableEnergy / double(loud)) : 0.0;
}

bool VoicedSpeechMeter::Tally::heldSpeech() const
{
    if (!hasVoice())
        return articulated >= minimumArticulatedFrames
            || (articulated >= minimumMovingShareFrames && double(articulated) >= minimumMovingShare * double(loud))
            || (articulated >= minimumMovingFrames && syllableDb() >= minimumSyllableDb);
    if (speech < minimumSpeechFrames || newVowels < minimumSpeechFrames)
        return false;
    // Vowels that change from syllable to syllable, among the frames given.
    const auto changing = [](std::size_t voicedFrames, std::size_t newFrames, std::size_t loudFrames,
                             std::size_t articulatedFrames) {
        if (newFrames < minimumSpeechFrames)
            return false;
        const double newShare = double(newFrames) / double(std::max<std::size_t>(voicedFrames, 1));
        const double articulatedShare = double(articulatedFrames) / double(std::max<std::size_t>(loudFrames, 1));
        return newShare >= minimumNewVowelShare
            || (newShare >= minimumNewVowelShareArticulated && articulatedShare >= minimumArticulatedShare);
    };
    // The whole stretch, or the voice's own frames where a tune, chords or
    // a melody far below it fill the rest: a voice's quieter syllables lie
    // below its own range too, and a sentence whose new vowels lie there is
    // still speech.
    const AtLevel own = voicesOwn();
    return changing(voiced, newVowels, loud, articulated)
        || changing(own.voiced, own.newVowels, own.loud, own.articulated);
}

VoicedSpeechMeter::AtLevel VoicedSpeechMeter::Tally::voicesOwn() const
{
    std::size_t top = levelSteps, loudest = 0;
    while (top > 0 && loudest < minimumSpeechFrames)
        loudest += byLevel[--top].voiced;
    constexpr auto reach = std::size_t(ownVoiceRangeDb / levelStepDb);
    AtLevel own;
    for (std::size_t k = top >= reach ? top - reach : 0; k < levelSteps; ++k) {
        own.voiced += byLevel[k].voiced;
        own.newVowels += byLevel[k].newVowels;
        own.loud += byLevel[k].loud;
        own.articulated += byLevel[k].articulated;
    }
    return own;
}

std::size_t VoicedSpeechMeter::levelStep(float db)
{
    return std::size_t(std::clamp((db - quietestLevelDb) / levelStepDb, 0.0f, float(levelSteps - 1)));
}

VoicedSpeechMeter::VoicedSpeechMeter()
{
    design(m_highPass, 250.0, Pass::high);
    design(m_lowPass, 3800.0, Pass::low);
    design(m_searchLowPass, 1400.0, Pass::low);
    designBand(m_shapeBands[0], 250.0, 700.0);
    designBand(m_shapeBands[1], 700.0, 1400.0);
    designBand(m_shapeBands[2], 1400.0, 2400.0);
    designBand(m_shapeBands[3], 2400.0, 3800.0);
    const double frameRate = sampleRate / double(hopSamples);
    design(m_syllableBand[0], 2.0, Pass::high, frameRate);
    design(m_syllableBand[1], 8.0, Pass::low, frameRate);
    m_recentDb.fill(quietestDb);
}

void VoicedSpeechMeter::feed(std::span<const float> samples)
{
    feedConverted(samples, [](float s) { return s == s ? std::clamp(s, -1.0f, 1.0f) : 0.0f; });
}

void VoicedSpeechMeter::feed(std::span<const std::int16_t> samples)
{
    // A power of two: the same as dividing, for less.
    feedConverted(samples, [](std::int16_t s) { return float(s) * (1.0f / 32768.0f); });
}

template <typename Sample, typename ToFloat>
void VoicedSpeechMeter::feedConverted(std::span<const Sample> samples, ToFloat toFloat)
{
    while (!samples.empty()) {
        const std::size_t taken = std::min(samples.size(), hopSamples - m_sinceFrame);
        filter(samples.first(taken), toFloat);
        samples = samples.subspan(taken);
    }
}

template <typename Sample, typename ToFloat>
void VoicedSpeechMeter::filter(std::span<const Sample> samples, ToFloat toFloat)
{
    std::size_t filled = m_filled;
    std::size_t searched = m_filled;
    std::size_t searchFilled = m_searchFilled;
    double energy = m_energyInChunk;
    std::size_t untilChunk = energyChunk - filled % energyChunk;
    // The speech band's samples, in order.
    const auto band = [&](float y) {
        m_history[filled % historyRing] = y;
        energy += double(y) * double(y);
        ++filled;
        if (--untilChunk == 0) {
            m_chunkEnergy[(filled / energyChunk) % m_chunkEnergy.size()] = energy;
            energy = 0;
            untilChunk = energyChunk;
        }
    };
    // The search's low-passed band, in order; every fourth is kept.
    const auto searchBand = [&](float y) {
        if (++searched % decimation == 0)
            m_search[searchFilled++ % searchRing] = y;
    };
    const std::size_t count = samples.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (toFloat(samples[i]) != 0.0f) {
            m_zeroRun = 0;
        } else if (++m_zeroRun >= cutSamples) {
            m_cutUntil = m_filled + i + 1;
        }
    }
    if (count < 3) {
        for (const Sample x : samples) {
            const float low = m_lowPass.run(m_highPass.run(toFloat(x)));
            band(low);
            searchBand(m_searchLowPass.run(low));
        }
    } else {
        // Every sample of every stream passes the three filters one after
        // the other: they run side by side instead, each a sample behind the
        // one before it, in the lanes of one vector. Each lane does the same
        // arithmetic as one filter alone (no fused or reordered operations).
        float high = m_highPass.run(toFloat(samples[0]));
        float low = m_lowPass.run(high);
        band(low);
        high = m_highPass.run(toFloat(samples[1]));
        BiquadLanes cascade(m_highPass, m_lowPass, m_searchLowPass, Biquad{});
        for (std::size_t t = 2; t < count; ++t) {
            // The high-pass takes sample t, the low-pass the high-pass's
            // t - 1, the search's low-pass the low-pass's t - 2.
            const Lanes y = cascade.run(Lanes{toFloat(samples[t]), high, low, 0});
            high = y[0];
            low = y[1];
            band(low);
            searchBand(y[2]);
        }
        cascade.keep(0, m_highPass);
        cascade.keep(1, m_lowPass);
        cascade.keep(2, m_searchLowPass);
        searchBand(m_searchLowPass.run(low));
        low = m_lowPass.run(high);
        band(low);
        searchBand(m_searchLowPass.run(low));
    }
    m_filled = filled;
    m_searchFilled = searchFilled;
    m_energyInChunk = energy;
    m_sinceFrame += count;
    if (m_sinceFrame == hopSamples) {
        m_sinceFrame = 0;
        if (m_filled >= historySamples)
            analyseFrame();
    }
}

VoicedSpeechMeter::Periodicity VoicedSpeechMeter::periodicity() const
{
    Periodicity result;
    // YIN's difference function and its cumulative mean normalisation, at
    // the quarter rate over the newest searchHistory samples.
    constexpr std::size_t longest = longestPeriod / decimation;
    constexpr std::size_t shortest = shortestPeriod / decimation;
    std::array<float, searchHistory> x;
    const std::size_t first = m_searchFilled - searchHistory;
    for (std::size_t i = 0; i < searchHistory; ++i)
        x[i] = m_search[(first + i) % searchRing];
    std::array<float, longest + 2> normalised;
    normalised.fill(1.0f);
    double cumulative = 0;
    // Four lags at once, one a lane, each summed in the order of its samples.
    static_assert(longest % 4 == 0);
    for (std::size_t lag = 1; lag <= longest; lag += 4) {
        Lanes d = {0, 0, 0, 0};
        for (std::size_t j = 0; j < searchWindow; ++j) {
            const Lanes delta = x[j] - sampleLanesAt(&x[j + lag]);
            d += delta * delta;
        }
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const std::size_t tau = lag + lane;
            cumulative += d[lane];
            normalised[tau] = cumulative > 1e-12 ? float(double(d[lane]) * double(tau) / cumulative) : 1.0f;
        }
    }
    std::size_t best = 0;
    for (std::size_t tau = shortest; tau <= longest; ++tau) {
        if (normalised[tau] < result.aperiodicity) {
            result.aperiodicity = normalised[tau];
            best = tau;
        }
    }
    if (best == 0)
        return result;
    // The period at the full rate: the least difference near four times
    // the one found, and the parabola through it and its neighbours.
    const std::size_t centre = best * decimation;
    const std::size_t from = std::max(shortestPeriod - 1, centre - decimation + 1);
    const std::size_t to = std::min(longestPeriod + 1, centre + decimation - 1);
    // The window and what lies up to the longest lag (and a block of four
    // lags) before it, in order.
    constexpr std::size_t reach = longestPeriod + 2 * decimation + 4;
    static_assert(historySamples >= windowSamples + reach && historyRing >= windowSamples + reach);
    std::array<float, windowSamples + reach> h;
    const std::size_t oldest = m_filled - h.size();
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = m_history[(oldest + i) % historyRing];
    // Lags tau + 3 - lane, four at once, each summed in the order of its
    // samples.
    std::array<float, 2 * decimation + 4> d{};
    for (std::size_t tau = from; tau <= to; tau += 4) {
        Lanes sum = {0, 0, 0, 0};
        for (std::size_t j = reach; j < h.size(); ++j) {
            const Lanes delta = h[j] - sampleLanesAt(&h[j - tau - 3]);
            sum += delta * delta;
        }
        for (std::size_t lane = 0; lane < 4; ++lane)
            d[tau + 3 - lane - from] = sum[lane];
    }
    std::size_t at = from;
    for (std::size_t tau = from; tau <= to; ++tau) {
        if (d[tau - from] < d[at - from])
            at = tau;
    }
    double shift = 0;
    if (at > from && at < to) {
        const double before = d[at - 1 - from], here = d[at - from], after = d[at + 1 - from];
        const double curve = before - 2.0 * here + after;
        shift = curve > 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    }
    result.period = float(double(at) + shift);
    return result;
}

void VoicedSpeechMeter::analyseFrame()
{
    double energy = 0;
    for (std::size_t end = m_filled - windowSamples + energyChunk; end <= m_filled; end += energyChunk)
        energy += m_chunkEnergy[(end / energyChunk) % m_chunkEnergy.size()];
    const double meanSquare = energy / double(windowSamples);
    const std::size_t index = m_tally.frames;
    Frame frame;
    frame.bandDb = meanSquare > 1e-12 ? std::max(quietestDb, float(10.0 * std::log10(meanSquare))) : quietestDb;
    // A window that reaches into digital silence after sound was heard is
    // the stream cut (a sound server that fell behind, a gap filled with
    // zeros), not a quieter room: it is not learnt as the floor, or the
    // sound after the cut would stand out of it, nor judged, or the cut's
    // edge would count as the mouth moving.
    const bool cut = m_heardSound && m_cutUntil > 0 && m_cutUntil + windowSamples > m_filled;
    m_heardSound = m_heardSound || meanSquare > 1e-12;
    if (!cut)
        m_recentDb[m_floorFrames++ % floorFrames] = frame.bandDb;
    const std::size_t counted = std::min(m_floorFrames, floorFrames);
    if (counted < floorFrames) {
        frame.floorDb = *std::min_element(m_recentDb.begin(), m_recentDb.begin() + std::ptrdiff_t(counted));
    } else {
        // Four at a time: the least of numbers (never NaN) is the same in
        // any order.
        static_assert(floorFrames >= 4);
        Lanes least = sampleLanesAt(m_recentDb.data());
        std::size_t k = 4;
        for (; k + 4 <= floorFrames; k += 4) {
            const Lanes more = sampleLanesAt(m_recentDb.data() + k);
            least = more < least ? more : least;
        }
        frame.floorDb = std::min({least[0], least[1], least[2], least[3]});
        for (; k < floorFrames; ++k)
            frame.floorDb = std::min(frame.floorDb, m_recentDb[k]);
    }
    // Digital silence and a dither of ±1 step are no room's quiet: a floor
    // learnt from exact zeros made the dither after them loud, and a
    // whisper among that dither too level for syllables.
    frame.floorDb = std::max(frame.floorDb, quantisationDb);
    frame.loud = !cut && frame.bandDb >= frame.floorDb + speechAboveFloorDb;
    // Only a frame that stands out of the floor can be speech: the pitch
    // search, most of the work, is left out for the others.
    if (frame.loud) {
        const Periodicity found = periodicity();
        frame.aperiodicity = found.aperiodicity;
        frame.period = found.period;
        frame.voiced = frame.aperiodicity <= voicedAperiodicity;
    }
    frame.speech = frame.voiced;

    // The band's shape: each band's level against their mean, over the
    // hop that ends `before` samples back, its filters run in from
    // shapeLeadSamples before; only loud frames are ever compared.
    const auto shapeOfHop = [this](std::size_t before) {
        // The four bands' filters side by side, one a lane.
        static_assert(shapeBands == 4);
        const auto &bands = m_shapeBands;
        BiquadLanes high(bands[0][0], bands[1][0], bands[2][0], bands[3][0]);
        BiquadLanes low(bands[0][1], bands[1][1], bands[2][1], bands[3][1]);
        DoubleLanes bandEnergy = {0, 0, 0, 0};
        const std::size_t end = m_filled - before;
        for (std::size_t j = end - hopSamples - shapeLeadSamples; j < end; ++j) {
            const Lanes y = low.run(high.run(Lanes{0, 0, 0, 0} + m_history[j % historyRing]));
            if (j >= end - hopSamples) {
                const DoubleLanes wide = __builtin_convertvector(y, DoubleLanes);
                bandEnergy += wide * wide;
            }
        }
        std::array<float, shapeBands> shape{};
        float mean = 0;
        for (std::size_t k = 0; k < shapeBands; ++k) {
            shape[k] = float(10.0 * std::log10(bandEnergy[k] / double(hopSamples) + 1e-12));
            mean += shape[k] / float(shapeBands);
        }
        for (float &v : shape)
            v -= mean;
        return shape;
    };
    const std::array<float, shapeBands> shape = frame.loud ? shapeOfHop(0) : std::array<float, shapeBands>{};
    // And half a hop earlier, where this frame and the one before are both
    // loud: see Tally::movedBetween.
    const bool loudBetween = frame.loud && m_last.loud;
    const std::array<float, shapeBands> shapeBetween =
        loudBetween ? shapeOfHop(hopSamples / 2) : std::array<float, shapeBands>{};
    m_loudRun = frame.loud ? m_loudRun + 1 : 0;
    const auto earlier = [&](std::size_t back) -> std::size_t { return (index + shapeRing - back) % shapeRing; };
    if (frame.loud && m_loudRun > transitionFrames)
        frame.changeDb = distanceDb(shape, m_shapes[earlier(transitionFrames)]);
    if (frame.speech) {
        // Unlike every voiced frame of the syllables before (none before:
        // new); a quieter sound under the voice is no syllable of it.
        frame.newShapeDb = 99.0f;
        for (std::size_t back = nearestSyllableFrames; back <= farthestSyllableFrames && back <= index; ++back) {
            if (m_shapeKind[earlier(back)] == 2 && m_levels[earlier(back)] >= frame.bandDb - ownVoiceRangeDb)
                frame.newShapeDb = std::min(frame.newShapeDb, distanceDb(shape, m_shapes[earlier(back)]));
        }
    }
    float changeBetweenDb = 0.0f;
    if (loudBetween && m_loudRun > transitionFrames + 1)
        changeBetweenDb = distanceDb(shapeBetween, m_shapesBetween[earlier(transitionFrames)]);
    m_shapesBetween[index % shapeRing] = shapeBetween;
    m_changesBetween[index % shapeRing] = changeBetweenDb;
    m_shapes[index % shapeRing] = shape;
    m_levels[index % shapeRing] = frame.bandDb;
    m_changes[index % shapeRing] = frame.changeDb;

    // The loudness at the syllable rate, the floor taken as its least.
    const float level = std::max(frame.bandDb, frame.floorDb);
    frame.syllableDb = m_syllableBand[1].run(m_syllableBand[0].run(level));

    const bool steady =
        frame.voiced && m_last.voiced && std::abs(frame.period - m_last.period) <= steadyPitchChange * frame.period;
    const auto known = std::find_if(m_heldTones.begin(), m_heldTones.end(), [&](const HeldTone &tone) {
        return frame.voiced && tone.period > 0 && index - tone.lastFrame <= heldToneMemoryFrames
            && std::abs(frame.period - tone.period) <= steadyPitchChange * frame.period;
    });
    m_steadyRun = steady ? m_steadyRun + 1 : 1;
    const bool newVowel = frame.speech && frame.newShapeDb >= newVowelDb;
    if (known != m_heldTones.end() || m_steadyRun >= heldToneFrames) {
        // A held tone: its speech frames so far are taken back, and none
        // of its frames count from now on.
        m_tally.speech -= std::min(m_tally.speech, m_steadySpeech);
        m_tally.newVowels -= std::min(m_tally.newVowels, m_steadyNew);
        for (std::size_t k = 0; k < std::min(m_steadyNew, m_steadyNewLevels.size()); ++k)
            --m_tally.byLevel[m_steadyNewLevels[k]].newVowels;
        m_steadySpeech = m_steadyNew = 0;
        frame.speech = false;
        HeldTone &kept = known != m_heldTones.end()
            ? *known
            : *std::min_element(m_heldTones.begin(), m_heldTones.end(),
                                [](const HeldTone &a, const HeldTone &b) { return a.lastFrame < b.lastFrame; });
        kept = {frame.period, index};
    } else {
        m_steadySpeech = steady ? m_steadySpeech + frame.speech : frame.speech;
        m_steadyNew = steady ? m_steadyNew : 0;
        if (newVowel && m_steadyNew < m_steadyNewLevels.size())
            m_steadyNewLevels[m_steadyNew] = std::uint8_t(levelStep(frame.bandDb));
        m_steadyNew += newVowel;
    }
    m_shapeKind[index % shapeRing] = frame.speech ? 2 : frame.loud ? 1 : 0;
    ++m_tally.frames;
    m_tally.voiced += frame.voiced;
    m_tally.speech += frame.speech;
    m_tally.newVowels += frame.speech && newVowel;
    AtLevel &atLevel = m_tally.byLevel[levelStep(frame.bandDb)];
    atLevel.voiced += frame.voiced;
    atLevel.newVowels += frame.speech && newVowel;
    if (frame.loud) {
        ++m_tally.loud;
        ++atLevel.loud;
        m_tally.syllableEnergy += double(frame.syllableDb) * double(frame.syllableDb);
    }
    // The shape moves as a mouth moves it only where the sound goes on
    // after: the frame a sound stops in (a fan switched off, noise cut)
    // changes its shape as it ends. So a frame is judged once the two
    // after it are known. A single moving frame still counts: a whispered
    // "no" has no more.
    if (index >= judgedLater) {
        const bool goesOn = m_shapeKind[earlier(judgedLater - 1)] != 0 && m_shapeKind[earlier(0)] != 0;
        const bool moved = goesOn && m_changes[earlier(judgedLater)] >= articulationDb;
        m_tally.articulated += moved;
        m_tally.byLevel[levelStep(m_levels[earlier(judgedLater)])].articulated += moved;
        m_tally.movedBetween += goesOn && m_changesBetween[earlier(judgedLater)] >= articulationDb;
    }
    m_last = frame;
}
