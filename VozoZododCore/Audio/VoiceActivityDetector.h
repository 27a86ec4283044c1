#pragma once

#include <QList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Loudness, speech verdict, meter level and waveform bars of one block of
// mono samples (nominally -1…1, full scale 1), and a tracker that carries
// smoothing and the silence-after-speech timeout from block to block.
// Pure arithmetic: any thread, no I/O. The tracker is a plain value owned by
// one thread (the dictation controller feeds it on the GUI thread).

struct VADAnalysis
{
    float rms = 0.0f;
    float decibels = -96.0f;
    bool isSpeech = false;
    float normalizedLevel = 0.0f;
    QList<float> waveformBars;

    friend bool operator==(const VADAnalysis &, const VADAnalysis &) = default;
};

struct VADTrackingUpdate
{
    VADAnalysis analysis;
    QList<float> smoothedBars;
    bool isCurrentlySpeaking = false;
    double continuousSilenceSeconds = 0.0;
    bool didTriggerSilenceTimeout = false;

    friend bool operator==(const VADTrackingUpdate &, const VADTrackingUpdate &) = default;
};

namespace VoiceActivityDetector {

inline constexpr float silenceFloorDb = -96.0f;
inline constexpr int defaultBarCount = 24;

// The level scale the meter and the bars use.
inline constexpr float meterMinDb = -60.0f;
inline constexpr float meterMaxDb = -6.0f;
inline constexpr float barMinDb = -58.0f;
inline constexpr float barMaxDb = -8.0f;
inline constexpr float minimumBarValue = 0.06f;

// Square root of the mean square, summed in double precision; 0 when empty.
float computeRMS(const QList<float> &samples);
float computeRMS(std::span<const float> samples);

// 20·log10(rms) capped at 0 dB; -96 dB at or below 10^(-96/20) and for NaN.
float rmsToDecibels(float rms);
// The block's loudness: rmsToDecibels(computeRMS(samples)).
float loudnessDb(std::span<const float> samples);

// (dB − minDb) / (maxDb − minDb) limited to 0…1; 0 for NaN or an empty range.
float normalizedLevel(float decibels, float minDb, float maxDb);

// One value in 0.06…1 per bar; the last bar takes the remainder of the block.
QList<float> computeWaveformBars(const QList<float> &samples, int barCount, float minDb, float maxDb);
QList<float> computeWaveformBars(std::span<const float> samples, int barCount, float minDb, float maxDb);
// Same bars written into `bars` (its size is the bar count, at least 1), for
// callers that must not allocate.
void computeWaveformBars(std::span<const float> samples, float minDb, float maxDb, std::span<float> bars);

VADAnalysis analyze(const QList<float> &samples, float thresholdDb, int barCount);

} // namespace VoiceActivityDetector

class VoiceActivityTracker
{
public:
    // A negative or NaN timeout is stored as 0 (off); fewer than 1 bar as 1.
    VoiceActivityTracker(float thresholdDb, double silenceTimeoutSeconds, int barCount);

    void reset();
    VADTrackingUpdate process(const QList<float> &samples, double frameDurationSeconds);

    float thresholdDb() const { return m_thresholdDb; }
    void setThresholdDb(float thresholdDb) { m_thresholdDb = thresholdDb; }
    double silenceTimeoutSeconds() const { return m_silenceTimeoutSeconds; }
    void setSilenceTimeoutSeconds(double seconds) { m_silenceTimeoutSeconds = seconds; }
    int barCount() const { return m_barCount; }
    bool hasDetectedSpeech() const { return m_hasDetectedSpeech; }
    double continuousSilenceSeconds() const { return m_continuousSilenceSeconds; }
    const QList<float> &smoothedBars() const { return m_smoothedBars; }

private:
    float m_thresholdDb = -42.0f;
    double m_silenceTimeoutSeconds = 0.0;
    int m_barCount = VoiceActivityDetector::defaultBarCount;
    bool m_hasDetectedSpeech = false;
    double m_continuousSilenceSeconds = 0.0;
    QList<float> m_smoothedBars;
};

// Tells a voice from the noise around it, 10 ms at a time, in 16 kHz mono
// samples: a frame is voiced speech when it is periodic at a pitch of
// 60–400 Hz (the cumulative mean normalised difference of YIN, which stays
// near 1 for noise of any colour, clicks and breath) and its loudness in the
// speech band (250–3800 Hz, without the hum of mains and fans) stands well
// above the noise floor learnt from the quietest frames of the last seconds.
// Pure arithmetic: any thread, no I/O; one instance per stream, fed in order.
class VoicedSpeechMeter
{
public:
    static constexpr double sampleRate = 16000.0;
    static constexpr std::size_t hopSamples = 160;          // 10 ms
    static constexpr std::size_t windowSamples = 400;       // 25 ms
    static constexpr std::size_t shortestPeriod = 40;       // 400 Hz
    static constexpr std::size_t longestPeriod = 267;       // 60 Hz
    static constexpr std::size_t historySamples = windowSamples + longestPeriod;
    // At most this aperiodicity (YIN's normalised difference at the period):
    // a voice's vowels lie far below, noise near 1.
    static constexpr float voicedAperiodicity = 0.25f;
    // A voiced frame counts as speech this far above the noise floor.
    static constexpr float speechAboveFloorDb = 9.0f;
    // The floor is the quietest frame of the last 1.5 s: long enough to
    // reach into the pauses between words, short enough to follow a noise
    // that starts or stops.
    static constexpr std::size_t floorFrames = 150;
    // A voice's pitch keeps moving; an instrument's note or a machine's
    // whine holds it. A pitch held within 0.3 % from frame to frame for
    // 150 ms is a tone, not speech: chords held for half a second ran 47
    // frames, while no word of two voices held it for more than 11.
    static constexpr float steadyPitchChange = 0.003f;
    static constexpr std::size_t heldToneFrames = 15;
    // A tone held once is known for 2 s: voiced frames at its pitch are that
    // tone again (a chord played again, a note cut by a moment's silence),
    // however short.
    static constexpr std::size_t heldToneMemoryFrames = 200;

    struct Frame
    {
        float bandDb = -120.0f;
        float floorDb = -120.0f;
        float aperiodicity = 1.0f;
        float period = 0.0f;
        bool voiced = false;
        bool speech = false;
    };

    VoicedSpeechMeter();
    // Samples nominally -1…1 (not-a-number reads as silence); frames are
    // analysed as each 10 ms completes.
    void feed(std::span<const float> samples);
    void feed(std::span<const std::int16_t> samples);
    // Voiced frames above the floor so far, but for those of held tones.
    std::size_t speechFrames() const { return m_speechFrames; }
    std::size_t voicedFrames() const { return m_voicedFrames; }
    std::size_t frames() const { return m_frames; }

    // The periodicity of one window (windowSamples + longestPeriod samples):
    // the least cumulative mean normalised difference at a period of
    // shortestPeriod…longestPeriod samples (1 for silence) and that period
    // in samples, refined between samples.
    struct Periodicity
    {
        float aperiodicity = 1.0f;
        float period = 0.0f;
    };
    static Periodicity periodicity(std::span<const float> window);

private:
    void push(float sample);
    void analyseFrame();

    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        float run(float x);
    };
    Biquad m_highPass, m_lowPass;
    std::array<float, historySamples> m_history{};
    std::size_t m_filled = 0;
    std::size_t m_sinceFrame = 0;
    std::array<float, floorFrames> m_recentDb{};
    std::size_t m_frames = 0;
    std::size_t m_voicedFrames = 0;
    std::size_t m_speechFrames = 0;
    std::size_t m_steadyRun = 0;       // frames the pitch has held so far
    std::size_t m_steadySpeech = 0;    // speech frames among them
    struct HeldTone
    {
        float period = 0;
        std::size_t lastFrame = 0;
    };
    std::array<HeldTone, 8> m_heldTones{}; // the tones last held, by period
    Frame m_last;
};
