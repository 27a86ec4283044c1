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

// Tells speech from the other sounds around it, 10 ms at a time, in 16 kHz
// mono samples, by several signs, each of which some sound that is not
// speech also shows:
// - voicing: periodic at a pitch of 40–400 Hz (the cumulative mean
//   normalised difference of YIN, which stays near 1 for noise of any
//   colour, clicks and breath), in a frame whose loudness in the speech band
//   (250–3800 Hz, without the hum of mains and fans) stands well above the
//   noise floor learnt from the quietest frames of the last seconds; a pitch
//   held still is an instrument's note, not a voice;
// - articulation: the speech band's shape (its loudness in four bands, its
//   level set aside) keeps changing as the mouth moves, from one syllable's
//   vowel to the next and between a vowel and the sounds around it, where a
//   hummed tune, a bowed melody and a laugh's "ha-ha" keep one shape;
// - syllables: the speech band's loudness rises and falls 2–8 times a
//   second, where steady noise, a hum and held notes stay level.
// Whispers have no voice and still show the last two. The counts are kept
// from the stream's start, so a caller takes the difference of two tallies
// for a stretch of it (an utterance).
// Pure arithmetic: any thread, no I/O; one instance per stream, fed in order.
class VoicedSpeechMeter
{
public:
    static constexpr double sampleRate = 16000.0;
    static constexpr std::size_t hopSamples = 160;          // 10 ms
    static constexpr std::size_t windowSamples = 400;       // 25 ms
    static constexpr std::size_t shortestPeriod = 40;       // 400 Hz
    static constexpr std::size_t longestPeriod = 400;       // 40 Hz: the deepest voices
    // The pitch is searched for at a quarter of the rate (1.6 kHz of the
    // speech band is plenty to find it), over 40 ms so the deepest voices
    // show two periods, and then found exactly at the full rate around what
    // was found: a sixth of the work of searching at the full rate.
    static constexpr std::size_t decimation = 4;
    static constexpr std::size_t searchWindow = 160;        // 40 ms at 4 kHz
    static constexpr std::size_t searchHistory = searchWindow + longestPeriod / decimation + 1;
    // Frames are analysed once this much has come (65 ms).
    static constexpr std::size_t historySamples = searchHistory * decimation;
    // At most this aperiodicity (YIN's normalised difference at the period):
    // a voice's vowels lie far below, noise near 1.
    static constexpr float voicedAperiodicity = 0.25f;
    // A frame counts (voiced or not) this far above the noise floor; quieter
    // frames are not looked at further.
    static constexpr float speechAboveFloorDb = 9.0f;
    // The floor is the quietest frame of the last 1.5 s: long enough to
    // reach into the pauses between words, short enough to follow a noise
    // that starts or stops.
    static constexpr std::size_t floorFrames = 150;
    // Nor lower than samples of one step of 16 bits (the capture's and the
    // files' samples) reach: at and below it, exact zeros and a dither of
    // ±1 step, there is no sound to measure, whatever the speech band holds.
    static constexpr float quantisationDb = -90.309f; // 20·log10(1/32768)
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
    // The shape of the band is compared with the shapes 150–300 ms before
    // (the syllables before), and with the shape 50 ms before (within one).
    static constexpr std::size_t shapeBands = 4;
    static constexpr std::size_t nearestSyllableFrames = 15;
    static constexpr std::size_t farthestSyllableFrames = 30;
    static constexpr std::size_t transitionFrames = 5;
    static constexpr float newVowelDb = 3.0f;
    static constexpr float articulationDb = 3.0f;

    struct Frame
    {
        float bandDb = -120.0f;
        float floorDb = -120.0f;
        float aperiodicity = 1.0f;
        float period = 0.0f;
        bool loud = false;          // above the floor by speechAboveFloorDb, the stream not cut
        bool voiced = false;
        bool speech = false;        // voiced, loud, no held tone
        float syllableDb = 0.0f;    // the band's loudness at 2–8 Hz
        float newShapeDb = 0.0f;    // the shape's distance from the syllables before
        float changeDb = 0.0f;      // the shape's distance from 50 ms before
    };

    // A stretch's frames are also counted by their loudness in the speech
    // band, in steps of 2 dB from -128 dB, so that what a stretch holds can
    // be told apart by level: the voice stands far above a tune, chords or
    // a melody playing in the room.
    static constexpr std::size_t levelSteps = 64;
    static constexpr float levelStepDb = 2.0f;
    static constexpr float quietestLevelDb = -128.0f;
    struct AtLevel
    {
        std::uint32_t voiced = 0;
        std::uint32_t newVowels = 0;
        std::uint32_t loud = 0;
        std::uint32_t articulated = 0;
    };
    // What the stream held so far; the difference of two is what a stretch
    // of it held.
    struct Tally
    {
        std::size_t frames = 0;
        std::size_t voiced = 0;
        std::size_t speech = 0;     // voiced, loud, no held tone
        std::size_t newVowels = 0;  // speech frames shaped unlike the syllables before
        std::size_t loud = 0;
        std::size_t articulated = 0; // loud frames whose shape moves, in a run of loud frames
        // The same, measured on hops that end half a frame earlier: a word
        // whose mouth hardly moves (espeak-ng's whispered "no" heard through
        // a sound server) moved in 0 to 3 frames as the sound fell 10 to
        // 150 samples later into the frames, and in one at least of the two
        // measures at every place.
        std::size_t movedBetween = 0;
        double syllableEnergy = 0;  // sum over loud frames of syllableDb squared
        std::array<AtLevel, levelSteps> byLevel{}; // the counts above, by loudness
        Tally operator-(const Tally &before) const;
        // The counts of the voice's own frames: those within ownVoiceRangeDb
        // of the loudest voiced frames (the fifth loudest and up). A tune,
        // chords or a melody far below the voice are not the voice's, and
        // where nothing else sounds they are the loudest themselves.
        AtLevel voicesOwn() const;
        // The root mean square of the band's loudness at the syllable rate
        // over the loud frames, in dB.
        double syllableDb() const;
        // Whether the stretch holds speech: a voice whose vowels change
        // from syllable to syllable, over the whole stretch or over the
        // voice's own frames (a tune far below it fills the rest), or, where
        // there is no voice to speak of (a whisper, a voice too deep for
        // its pitch to be followed),
        // the band's shape moving as a mouth moves it, over enough frames
        // or a share of them, or rising and falling as syllables do while
        // its shape moves at all.
        bool heldSpeech() const;
        // Whether the stretch has a voice to speak of: voiced frames enough
        // for a syllable.
        bool hasVoice() const { return voiced >= minimumSpeechFrames; }
    };
    // 50 ms of voiced speech, and three in ten of the voice's own voiced
    // frames unlike the syllables before, or two in ten where the band's
    // shape moves in three of twenty of its loud frames: measured on
    // Festival's and espeak-ng's voices (words, answers and sentences:
    // 28–100 % new, 18–60 % moving; over a tune, chords or a melody 20 dB
    // below, 22–100 % and 23–67 %) against a hummed tune (14–16 %, 1–4 %),
    // laughter (19–22 %, 2–4 %), a bowed melody with vibrato (2–9 %, 0 %)
    // and chords (1 %, 1 %).
    static constexpr std::size_t minimumSpeechFrames = 5;
    static constexpr double minimumNewVowelShare = 0.3;
    static constexpr double minimumNewVowelShareArticulated = 0.2;
    static constexpr double minimumArticulatedShare = 0.15;
    // How far below its loudest voiced frames a frame may lie and still be
    // the voice's: its syllables lie within it, while a hummed tune, chords
    // or a melody 20–35 dB below a voice speaking over them (Festival's and
    // espeak-ng's "yes" and a sentence) lie beyond. Only speech frames that
    // close to a frame's own level are its syllables before, too.
    static constexpr float ownVoiceRangeDb = 10.0f;
    // Without a voice: 40 ms of frames whose shape moves; whispered "yes",
    // "thank you" and "stop" gave 4 to 12, noise, keys and breath none in
    // 10 s.
    static constexpr std::size_t minimumArticulatedFrames = 4;
    // Or a frame whose shape moves at all, in a stretch whose loudness rises
    // and falls at the syllable rate as a word does: thirty whispered words
    // of two voices gave 19–28 dB (after exact zeros 13–19 dB), where noise
    // of any colour, keys and breath over a microphone's hiss gave 14 dB at
    // most at -30 dBFS (a breath swells and fades slower than a syllable),
    // and 1–3 moving frames in the noise's seconds. Out of
    // digital silence a noise's start or a breath's end reaches 24 dB: this
    // sign alone does not make speech, the recogniser also wants words read
    // in it (see PocketSphinxRecognizer::commitUtterance).
    static constexpr std::size_t minimumMovingFrames = 1;
    static constexpr double minimumSyllableDb = 16.5;
    // Or the shape moving in a share of the stretch's own loud frames that
    // no noise reaches, however level its loudness: a count alone misjudges
    // a short word, and a whispered "no" out of digital silence (2 moving
    // frames of 31, syllables at 16 dB) was dropped, while noise of any
    // colour moved in 1–2 of a hundred loud frames and breath and keys in
    // none. Two frames, as one is what a noise's start or end gives.
    static constexpr double minimumMovingShare = 0.05;
    static constexpr std::size_t minimumMovingShareFrames = 2;

    VoicedSpeechMeter();
    // Samples nominally -1…1 (not-a-number reads as silence); frames are
    // analysed as each 10 ms completes.
    void feed(std::span<const float> samples);
    void feed(std::span<const std::int16_t> samples);
    const Tally &tally() const { return m_tally; }
    // Voiced frames above the floor so far, but for those of held tones.
    std::size_t speechFrames() const { return m_tally.speech; }
    std::size_t voicedFrames() const { return m_tally.voiced; }
    std::size_t frames() const { return m_tally.frames; }
    const Frame &lastFrame() const { return m_last; }

    struct Periodicity
    {
        float aperiodicity = 1.0f;
        float period = 0.0f;
    };

private:
    // Feeds the samples a frame at most at a time, each made a float by
    // `toFloat`.
    template <typename Sample, typename ToFloat>
    void feedConverted(std::span<const Sample> samples, ToFloat toFloat);
    // Filters samples that reach the end of the current frame at most, and
    // analyses the frame once it is complete.
    template <typename Sample, typename ToFloat>
    void filter(std::span<const Sample> samples, ToFloat toFloat);
    void analyseFrame();
    Periodicity periodicity() const;
    static std::size_t levelStep(float db);

    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        // Transposed direct form II; here, so it is inlined into the loops
        // that run it on every sample.
        float run(float x)
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    Biquad m_highPass, m_lowPass;
    // Before the quarter rate: the band below 1.4 kHz.
    Biquad m_searchLowPass;
    // The four bands of the shape: 250–700, 700–1400, 1400–2400, 2400–3800 Hz
    // (their designs; each loud frame runs copies over the samples it needs).
    Biquad m_shapeBands[shapeBands][2];
    static constexpr std::size_t shapeLeadSamples = 80;
    // The band's loudness filtered to 2–8 Hz, at the frame rate.
    Biquad m_syllableBand[2];
    // Rings, written at m_filled and m_searchFilled.
    static constexpr std::size_t historyRing = 1024; // windowSamples + longestPeriod and more
    static constexpr std::size_t searchRing = 512;
    static_assert(historyRing >= windowSamples + longestPeriod + decimation && searchRing >= searchHistory);
    std::array<float, historyRing> m_history{};
    std::array<float, searchRing> m_search{};
    std::size_t m_filled = 0;
    std::size_t m_searchFilled = 0;
    std::size_t m_sinceFrame = 0;
    // The band's energy in each 80 samples, summed as they are filtered: a
    // frame's window is the last five, so a frame adds five sums instead of
    // 400 squares.
    static constexpr std::size_t energyChunk = 80;
    static_assert(windowSamples % energyChunk == 0 && hopSamples % energyChunk == 0);
    std::array<double, 8> m_chunkEnergy{};
    double m_energyInChunk = 0;
    std::array<float, floorFrames> m_recentDb{};
    std::size_t m_floorFrames = 0; // frames learnt into m_recentDb so far
    // Digital silence: exact zeros for 2 ms, which no microphone gives
    // while sound goes on; m_cutUntil is the sample after the newest.
    static constexpr std::size_t cutSamples = 32;
    std::size_t m_zeroRun = 0;
    std::size_t m_cutUntil = 0;
    bool m_heardSound = false;
    // The shapes of the last frames, and whether each was loud, voiced speech.
    static constexpr std::size_t shapeRing = 32;
    std::array<std::array<float, shapeBands>, shapeRing> m_shapes{};
    std::array<std::uint8_t, shapeRing> m_shapeKind{}; // 0 quiet, 1 loud, 2 speech
    std::size_t m_loudRun = 0;
    std::array<float, shapeRing> m_changes{}; // each frame's changeDb
    std::array<std::array<float, shapeBands>, shapeRing> m_shapesBetween{}; // half a hop earlier
    std::array<float, shapeRing> m_changesBetween{};
    std::array<float, shapeRing> m_levels{}; // each frame's bandDb
    // Frames between a frame and its articulation being counted.
    static constexpr std::size_t judgedLater = 2;
    Tally m_tally;
    std::size_t m_steadyRun = 0;       // frames the pitch has held so far
    std::size_t m_steadySpeech = 0;    // speech frames among them
    std::size_t m_steadyNew = 0;       // new-vowel frames among them
    std::array<std::uint8_t, heldToneFrames> m_steadyNewLevels{}; // their steps of loudness
    struct HeldTone
    {
        float period = 0;
        std::size_t lastFrame = 0;
    };
    std::array<HeldTone, 8> m_heldTones{}; // the tones last held, by period
    Frame m_last;
};
