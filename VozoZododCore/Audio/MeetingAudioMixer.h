#pragma once

#include "VozoZododCore/Audio/AudioFormatConverter.h"
#include "VozoZododCore/Audio/MeetingSpeakerLevels.h"
#include "VozoZododCore/Audio/RemoteSampleFifo.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// Where the two sides of a meeting meet: system-audio blocks queue here at
// 16 kHz (from the system-audio thread), each at its place on the
// recording's clock (the microphone's samples since the reset), and each
// microphone buffer mixes in those of its own stretch (on the microphone's
// audio thread). Each side keeps its own time: while the microphone's
// buffers are held up the far side's wait here, however long, and go into
// the microphone's audio of their time once it comes (the silence of its
// gap included). A far side that comes after its time anyway (later than
// the microphone's audio waits for it, MeetingAudioTimeline) is mixed in at
// once, as late as it came, and catches up by skipping silence it did not
// send and its pauses. Keeps the latest loudness of both sides for the
// speaker snapshot.
//
// One lock guards the queue, the levels and the active flag; it is held only
// to copy samples and fields, never while mixing or converting.
class MeetingAudioMixer
{
public:
    static constexpr double targetSampleRate = AudioFormatConverter::targetSampleRate;
    // Room made at once for system audio waiting to be mixed (1.5 s); more
    // is made when the microphone is held up longer.
    static constexpr std::size_t remoteFifoCapacity = 24000;
    static constexpr float remoteGain = 0.85f;
    // At or below this level a side counts as silent for the speaker snapshot.
    static constexpr float speakerSilenceDb = -44.0f;
    // A far side that came late catches up by skipping its pauses in blocks
    // this long (10 ms) below the silence line.
    static constexpr std::size_t catchUpBlockSamples = 160;

    MeetingAudioMixer();

    // Empties the queue, sets both levels to -96 dB. Owner's thread.
    void reset(bool systemAudioActive);
    // Whether system audio comes now (a capture that connected again to the
    // sound server may have it or not); the levels and the speaker history
    // stay, the queue empties when it stops. Owner's thread.
    void setSystemAudioActive(bool active);
    bool isSystemAudioActive() const;

    // Microphone thread: records the microphone level and mixes the queued
    // system audio of the buffer's stretch into `samples` (using `scratch`,
    // at least as long). Returns how many samples were mixed; the rest stay
    // as they were.
    std::size_t mixIntoMicrophone(std::span<float> samples, float micDb, std::span<float> scratch);

    // System-audio thread: brings a mono block to 16 kHz (sample and hold),
    // records its level and queues it right after the system audio before
    // it. Empty blocks and rates ≤ 0 are ignored.
    void ingestRemote(std::span<const float> samples, double sourceRate);
    // The same for `frames` the far side did not send (its gap, as silence).
    void ingestRemoteSilence(std::size_t frames, double sourceRate);
    // Where on the recording's clock the next system audio goes, when none
    // has been placed since the reset or since it came again; without it,
    // at the microphone's current place.
    void placeRemote(std::int64_t position);
    bool isRemotePlaced() const;
    // How far the far side's queued audio reaches past the microphone's
    // samples mixed so far (16 kHz samples; negative when it is behind);
    // none while no far side comes or none is placed.
    std::optional<std::int64_t> remoteLead() const;

    MeetingSpeaker dominantSpeakerSnapshot() const;
    // Who was loudest over the audio since the previous take (or the reset),
    // by the snapshot's rule on the mean level of each side over that
    // stretch; starts the next stretch. Any thread.
    MeetingSpeaker takeDominantSpeaker();
    // The same without starting the next stretch.
    MeetingSpeaker dominantSpeakerSinceLastTake() const;
    // Who was loudest from `fromSeconds` to `toSeconds` of the microphone's
    // samples since the reset (the clock of the recording and of the speech
    // buffers, with the system audio as it was mixed in); none when that
    // stretch is not, or no longer, kept. Any thread.
    std::optional<MeetingSpeaker> dominantSpeakerBetween(double fromSeconds, double toSeconds) const;
    // The levels of that stretch still kept (none of it when it is not
    // valid), to tell who spoke in it once the capture has moved on.
    MeetingSpeakerLevels speakerLevelsBetween(double fromSeconds, double toSeconds) const;
    // Where either side first spoke (a tenth of a second above the speaker
    // snapshot's silence line) at or after `fromSeconds`, on the same clock;
    // none when no one has since, or that stretch is no longer kept.
    std::optional<double> speechOnsetAfter(double fromSeconds) const;

    // The levels behind dominantSpeakerBetween are kept per tenth of a
    // second, for the last ten minutes.
    static constexpr std::size_t speakerBinSamples = 1600;
    static constexpr std::size_t speakerHistoryBins = 6000;

    static float mixSample(float mic, float remote);
    static std::size_t decimatedLength(std::size_t count, double sourceRate);
    // Writes the newest out.size() samples when `out` is shorter than the
    // decimated length; returns the count written.
    static std::size_t decimateToTarget(std::span<const float> in, double sourceRate, std::span<float> out);
    static MeetingSpeaker dominantSpeaker(bool systemAudioActive, float micDb, float remoteDb);

private:
    // Index 0: unused.
    using SpeakerBin = MeetingSpeakerLevels::Bin;

    MeetingSpeaker dominantSpeakerSinceLastTakeLocked() const;
    void placeRemoteLocked(std::int64_t position);

    mutable std::mutex m_lock;
    RemoteSampleFifo m_fifo{remoteFifoCapacity};
    // Where the oldest queued system audio goes on the recording's clock.
    std::int64_t m_remoteFront = 0;
    bool m_remotePlaced = false;
    bool m_systemAudioActive = false;
    float m_latestMicDb = -96.0f;
    float m_latestRemoteDb = -96.0f;
    // Sums of squared samples and sample counts since the last take.
    double m_micEnergy = 0.0;
    std::uint64_t m_micSamples = 0;
    double m_remoteEnergy = 0.0;
    std::uint64_t m_remoteSamples = 0;

    // Microphone samples since the reset, and their levels by tenth of a
    // second (a ring, allocated once).
    std::uint64_t m_micPosition = 0;
    std::vector<SpeakerBin> m_bins;

    // Used only on the system-audio thread.
    std::vector<float> m_decimated;
};
