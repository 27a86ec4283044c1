#pragma once

#include <QList>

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
