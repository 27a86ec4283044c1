#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Streams interleaved 32-bit float audio of any rate and channel count into
// the engine's working format: 16 kHz mono float. Channels are averaged, the
// rate is changed by a windowed-sinc polyphase filter (low-passed below the
// lower Nyquist frequency, unity gain at DC). Filter state carries from one
// call to the next, so consecutive buffers convert as one stream.
//
// One converter serves one capture and is used from one thread at a time (the
// audio thread). After construction it allocates nothing as long as each
// pushed buffer holds at most `maximumInputFrames` frames.
class AudioFormatConverter
{
public:
    static constexpr double targetSampleRate = 16000.0;

    // False from isValid() when the rate is not a positive whole number of Hz
    // or the channel count is 0.
    AudioFormatConverter(double inputSampleRate, int inputChannels, std::size_t maximumInputFrames = 8192);

    bool isValid() const { return m_valid; }
    double inputSampleRate() const { return double(m_inRate); }
    int inputChannels() const { return m_channels; }

    // Room the output needs for one input buffer: ceil(16000 / max(rate, 1) ×
    // frames) + 32, at least 64 frames; 0 when it would not fit in 32 bits.
    static std::uint32_t outputCapacity(double inputSampleRate, std::uint64_t inputFrames);

    // Converts `frames` interleaved frames (`interleaved` may be null: a hole
    // in the stream, read as silence) and writes at most `output.size()`
    // samples; returns how many were written. Samples that did not fit stay
    // queued for the next call, so nothing is lost.
    std::size_t convert(const float *interleaved, std::size_t frames, std::span<float> output);

    // Forgets the stream: the next buffer starts from silence.
    void reset();

    // Averages the `channels` (at least 1) of each of `frames` interleaved
    // frames into `mono`.
    static void downmixToMono(const float *interleaved, std::size_t frames, int channels, float *mono);

private:
    std::size_t produce(std::span<float> output);

    bool m_valid = false;
    std::uint32_t m_inRate = 0;
    int m_channels = 0;
    // Output n sits at input position n·M/L (exact rational step).
    std::uint64_t m_up = 1;   // L
    std::uint64_t m_down = 1; // M
    int m_phases = 1;
    int m_halfTaps = 1; // taps on each side of the output position
    std::vector<float> m_coefficients; // m_phases rows of 2·m_halfTaps
    // Mono history: m_history[0] is input sample m_historyStart.
    std::vector<float> m_history;
    std::uint64_t m_historyStart = 0;
    std::uint64_t m_nextOutput = 0;
};
