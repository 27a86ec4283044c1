#include "VozoZododCore/Audio/AudioFormatConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace {

constexpr auto targetRate = std::uint32_t(AudioFormatConverter::targetSampleRate);
constexpr std::uint32_t maximumRate = 4'000'000;
// Filter half-length in periods of the lower of the two rates, and the
// passband edge as a share of the lower Nyquist frequency: enough for speech
// with a stopband near -80 dB, cheap enough for the audio thread.
constexpr int zeroCrossings = 16;
constexpr double passband = 0.9;
constexpr double kaiserBeta = 8.0;
// Rates whose exact phase count would be larger share this many phases.
constexpr std::uint64_t maximumPhases = 1024;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

AudioFormatConverter::AudioFormatConverter(double inputSampleRate, int inputChannels, std::size_t maximumInputFrames)
{
    if (!(inputSampleRate > 0.0) || inputSampleRate > maximumRate || inputChannels <= 0
        || std::floor(inputSampleRate) != inputSampleRate)
        return;
    m_inRate = static_cast<std::uint32_t>(inputSampleRate);
    m_channels = inputChannels;
    const std::uint64_t g = std::gcd<std::uint64_t, std::uint64_t>(m_inRate, targetRate);
    m_up = targetRate / g;
    m_down = m_inRate / g;
    m_phases = int(std::min(m_up, maximumPhases));

    if (m_up == m_down) {
        // Same rate: a single tap, no filtering.
        m_halfTaps = 1;
        m_coefficients = {1.0f, 0.0f};
    } else {
        const double lowerRate = std::min<double>(m_inRate, targetRate);
        const double stretch = std::max(1.0, double(m_inRate) / targetRate);
        m_halfTaps = int(std::ceil(zeroCrossings * stretch));
        const double cutoff = passband * 0.5 * lowerRate / m_inRate; // cycles per input sample
        const int taps = 2 * m_halfTaps;
        m_coefficients.assign(std::size_t(m_phases) * taps, 0.0f);
        const double i0Beta = besselI0(kaiserBeta);
        std::vector<double> row(taps);
        for (int p = 0; p < m_phases; ++p) {
            const double fraction = double(p) / m_phases;
            double sum = 0.0;
            for (int j = 0; j < taps; ++j) {
                const double t = double(j - m_halfTaps + 1) - fraction; // in input samples
                const double x = 2.0 * cutoff * t;
                const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double r = t / m_halfTaps;
                const double window = r * r >= 1.0 ? 0.0 : besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
                row[j] = 2.0 * cutoff * sinc * window;
                sum += row[j];
            }
            // Unity gain at DC in every phase, so a constant stays constant.
            for (int j = 0; j < taps; ++j)
                m_coefficients[std::size_t(p) * taps + j] = float(row[j] / sum);
        }
    }
    m_history.reserve(maximumInputFrames + std::size_t(4 * m_halfTaps) + 64);
    m_valid = true;
    reset();
}

std::uint32_t AudioFormatConverter::outputCapacity(double inputSampleRate, std::uint64_t inputFrames)
{
    const double rate = std::max(inputSampleRate, 1.0);
    const double capacity = std::ceil(targetSampleRate / rate * double(inputFrames)) + 32.0;
    if (!(capacity <= double(std::numeric_limits<std::uint32_t>::max())))
        return 0;
    return std::max<std::uint32_t>(std::uint32_t(capacity), 64);
}

void AudioFormatConverter::reset()
{
    if (!m_valid)
        return;
    // Samples before the stream count as silence; m_history[0] is absolute
    // position 0, the first real sample sits at m_halfTaps.
    m_history.assign(std::size_t(m_halfTaps), 0.0f);
    m_historyStart = 0;
    m_nextOutput = 0;
}

std::size_t AudioFormatConverter::convert(const float *interleaved, std::size_t frames, std::span<float> output)
{
    if (!m_valid)
        return 0;
    const std::size_t old = m_history.size();
    m_history.resize(old + frames);
    float *mono = m_history.data() + old;
    if (interleaved == nullptr)
        std::fill(mono, mono + frames, 0.0f);
    else
        downmixToMono(interleaved, frames, m_channels, mono);
    return produce(output);
}

void AudioFormatConverter::downmixToMono(const float *interleaved, std::size_t frames, int channels, float *mono)
{
    if (channels == 1) {
        std::copy_n(interleaved, frames, mono);
        return;
    }
    const std::size_t width = std::size_t(channels);
    const float scale = 1.0f / float(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const float *frame = interleaved + f * width;
        float sum = 0.0f;
        for (std::size_t c = 0; c < width; ++c)
            sum += frame[c];
        mono[f] = sum * scale;
    }
}

std::size_t AudioFormatConverter::produce(std::span<float> output)
{
    const int taps = 2 * m_halfTaps;
    const std::uint64_t end = m_historyStart + m_history.size();
    std::size_t written = 0;
    while (written < output.size()) {
        const std::uint64_t position = m_nextOutput * m_down;
        const std::uint64_t index = position / m_up;  // input sample just before the output
        const std::uint64_t remainder = position % m_up;
        // Taps reach absolute positions index + 1 … index + 2·halfTaps.
        if (index + std::uint64_t(taps) >= end)
            break;
        const std::uint64_t phase = remainder * std::uint64_t(m_phases) / m_up;
        const float *coefficients = m_coefficients.data() + phase * std::uint64_t(taps);
        const float *samples = m_history.data() + (index + 1 - m_historyStart);
        float sum = 0.0f;
        for (int j = 0; j < taps; ++j)
            sum += samples[j] * coefficients[j];
        output[written++] = sum;
        ++m_nextOutput;
    }
    // Keep only what the next output still needs.
    const std::uint64_t keepFrom = (m_nextOutput * m_down) / m_up + 1;
    if (keepFrom > m_historyStart) {
        const std::size_t drop = std::size_t(std::min<std::uint64_t>(keepFrom - m_historyStart, m_history.size()));
        m_history.erase(m_history.begin(), m_history.begin() + std::ptrdiff_t(drop));
        m_historyStart += drop;
    }
    return written;
}
