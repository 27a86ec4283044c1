/*
 * Lines up system audio with microphone audio on a clock that counts microphone samples, and keeps
 * the energies that tell who spoke. The ingest methods fill the queue, whose oldest sample belongs
 * at m_remoteFront; mixIntoMicrophone takes what falls before the end of its buffer and then moves
 * m_micPosition on. Levels are kept in three forms, each behind its own queries: the latest, sums
 * since the last take, and a ring of short bins.
 */
#include "VozoZododCore/Audio/MeetingAudioMixer.h"

#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace {

// Gives the sum and not the mean, so that buffers of unequal length can be added up and divided by
// their total sample count when a level is wanted.
double sumOfSquares(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return sum;
}

} // namespace

MeetingAudioMixer::MeetingAudioMixer() : m_bins(speakerHistoryBins), m_decimated(remoteFifoCapacity) {}

void MeetingAudioMixer::reset(bool systemAudioActive)
{
    std::lock_guard lock(m_lock);
    m_fifo.clear();
    m_remotePlaced = false;
    m_systemAudioActive = systemAudioActive;
    m_latestMicDb = VoiceActivityDetector::silenceFloorDb;
    m_latestRemoteDb = VoiceActivityDetector::silenceFloorDb;
    m_micEnergy = m_remoteEnergy = 0.0;
    m_micSamples = m_remoteSamples = 0;
    m_micPosition = 0;
    // The clock starts again at zero, so bin numbers come round again: a bin left from before
    // would pass for one of the new recording.
    std::fill(m_bins.begin(), m_bins.end(), SpeakerBin());
}

void MeetingAudioMixer::setSystemAudioActive(bool active)
{
    std::lock_guard lock(m_lock);
    m_systemAudioActive = active;
    if (!active) {
        m_fifo.clear();
        // The microphone's clock runs on meanwhile, so audio that comes after a restart must be
        // given a new place.
        m_remotePlaced = false;
    }
}

bool MeetingAudioMixer::isSystemAudioActive() const
{
    std::lock_guard lock(m_lock);
    return m_systemAudioActive;
}

// Locks twice, to take the far side's samples and to book the levels, and sums and mixes outside
// the lock. With the clock at 16000, a buffer of 480 and the far side's front at 16100, the offset
// is 100, up to 380 samples are taken and the front moves to 16480.
std::size_t MeetingAudioMixer::mixIntoMicrophone(std::span<float> samples, float micDb, std::span<float> scratch)
{
    std::size_t taken = 0;
    std::size_t offset = 0; // where in `samples` the far side's begin
    const double energy = sumOfSquares(samples);
    {
        std::lock_guard lock(m_lock);
        m_latestMicDb = micDb;
        m_micEnergy += energy;
        m_micSamples += samples.size();
        const std::size_t length = std::min(samples.size(), scratch.size());
        const auto here = std::int64_t(m_micPosition);
        if (m_systemAudioActive && m_remotePlaced && !m_fifo.isEmpty()) {
            // Late: silence it did not send and its pauses are skipped to
            // catch up; what it said is kept, and goes now.
            if (m_remoteFront < here) {
                // The silence line as an amplitude: -44 dB is an RMS of about 0.0063.
                const float quietRms = std::pow(10.0f, speakerSilenceDb / 20.0f);
                m_remoteFront +=
                    std::int64_t(m_fifo.skipSilence(std::size_t(here - m_remoteFront), catchUpBlockSamples, quietRms));
            }
            if (m_remoteFront < here + std::int64_t(length)) {
                // A far side still behind after skipping gets offset 0 and is mixed from the
                // buffer's start.
                offset = std::size_t(std::max<std::int64_t>(m_remoteFront - here, 0));
                taken = m_fifo.take(scratch.subspan(offset, length - offset));
                m_remoteFront += std::int64_t(taken);
            }
        }
    }
    const std::span<const float> remote = scratch.subspan(offset, taken);
    // The far side's level as it is heard in this buffer, so each stretch
    // of the recording knows who spoke in it. A buffer (a few hundredths of
    // a second) counts in the tenth of a second it begins in.
    const double remoteEnergy = sumOfSquares(remote);
    {
        std::lock_guard lock(m_lock);
        // Bins count from 1, so that 0 can mark an unused one: position 0 falls in bin 1, position
        // 1600 in bin 2.
        const std::uint64_t index = m_micPosition / speakerBinSamples + 1;
        SpeakerBin &bin = m_bins[index % m_bins.size()];
        // The slot still holds an older bin, or none: bin 6001 takes over the slot of bin 1.
        if (bin.index != index)
            bin = SpeakerBin{index, 0.0, 0.0, 0};
        bin.micEnergy += energy;
        bin.remoteEnergy += remoteEnergy;
        // The whole buffer counts for both sides, so the part without far-side audio lowers its
        // mean as silence does.
        bin.samples += samples.size();
        m_micPosition += samples.size();
    }
    // The far side was put into `scratch` at the same offset, so one index serves both.
    for (std::size_t i = offset; i < offset + taken; ++i)
        samples[i] = mixSample(samples[i], scratch[i]);
    return taken;
}

void MeetingAudioMixer::ingestRemote(std::span<const float> samples, double sourceRate)
{
    if (samples.empty() || !(sourceRate > 0.0))
        return;
    // In pieces that fit the decimation buffer: a far side held back after
    // a gap comes in one block of any length.
    const double step = std::max(1.0, sourceRate / targetSampleRate);
    // Aims at half the buffer per piece: at 48 kHz the step is 3, and 36000 samples become 12000.
    // Below 16 kHz the step is held at 1 while the output grows, so at 8 kHz 12000 samples fill
    // all 24000.
    const auto piece = std::max<std::size_t>(1, std::size_t(double(m_decimated.size()) * step / 2.0));
    for (std::size_t from = 0; from < samples.size(); from += piece) {
        const std::size_t n = decimateToTarget(samples.subspan(from, std::min(piece, samples.size() - from)), sourceRate,
                                               m_decimated);
        const std::span<const float> decimated(m_decimated.data(), n);
        const float remoteDb = VoiceActivityDetector::loudnessDb(decimated);
        const double energy = sumOfSquares(decimated);
        // Locked anew for each piece, so the microphone thread can get in between the pieces of a
        // long block.
        std::lock_guard lock(m_lock);
        if (!m_systemAudioActive)
            return; // nothing would take it
        placeRemoteLocked(std::int64_t(m_micPosition));
        m_latestRemoteDb = remoteDb;
        m_remoteEnergy += energy;
        m_remoteSamples += n;
        m_fifo.append(decimated);
    }
}

// Only the queue grows here; the latest level and the sums since the last take stay as they were.
void MeetingAudioMixer::ingestRemoteSilence(std::size_t frames, double sourceRate)
{
    const std::size_t n = decimatedLength(frames, sourceRate);
    std::lock_guard lock(m_lock);
    if (!m_systemAudioActive)
        return;
    placeRemoteLocked(std::int64_t(m_micPosition));
    m_fifo.appendSilence(n);
}

void MeetingAudioMixer::placeRemote(std::int64_t position)
{
    std::lock_guard lock(m_lock);
    placeRemoteLocked(position);
}

// The caller holds m_lock, which cannot be locked twice. The first placing stands and later calls
// change nothing; the queue is emptied so that m_remoteFront is the place of the very next sample
// appended.
void MeetingAudioMixer::placeRemoteLocked(std::int64_t position)
{
    if (m_remotePlaced)
        return;
    m_fifo.clear();
    m_remoteFront = position;
    m_remotePlaced = true;
}

bool MeetingAudioMixer::isRemotePlaced() const
{
    std::lock_guard lock(m_lock);
    return m_remotePlaced;
}

std::optional<std::int64_t> MeetingAudioMixer::remoteLead() const
{
    std::lock_guard lock(m_lock);
    if (!m_systemAudioActive || !m_remotePlaced)
        return std::nullopt;
    // With the front at 16000, 4800 samples queued and the microphone at 17600, the lead is 3200.
    return m_remoteFront + std::int64_t(m_fifo.size()) - std::int64_t(m_micPosition);
}

MeetingSpeaker MeetingAudioMixer::dominantSpeakerSnapshot() const
{
    std::lock_guard lock(m_lock);
    return dominantSpeaker(m_systemAudioActive, m_latestMicDb, m_latestRemoteDb);
}

// Reads and clears under one lock, so no buffer's energy is lost between two stretches.
MeetingSpeaker MeetingAudioMixer::takeDominantSpeaker()
{
    std::lock_guard lock(m_lock);
    const MeetingSpeaker speaker = dominantSpeakerSinceLastTakeLocked();
    m_micEnergy = m_remoteEnergy = 0.0;
    m_micSamples = m_remoteSamples = 0;
    return speaker;
}

MeetingSpeaker MeetingAudioMixer::dominantSpeakerSinceLastTake() const
{
    std::lock_guard lock(m_lock);
    return dominantSpeakerSinceLastTakeLocked();
}

MeetingSpeaker MeetingAudioMixer::dominantSpeakerSinceLastTakeLocked() const
{
    // Both sides over the same stretch: the microphone runs throughout, while
    // the system audio may deliver nothing while its output is idle, which
    // counts as silence.
    const std::uint64_t span = std::max(m_micSamples, m_remoteSamples);
    // An empty stretch gives the silence floor instead of a division by zero. If the far side sent
    // 4000 samples against the microphone's 16000, its energy is divided by 16000 too.
    const auto level = [span](double energy) {
        return span == 0 ? VoiceActivityDetector::silenceFloorDb
                         : VoiceActivityDetector::rmsToDecibels(float(std::sqrt(energy / double(span))));
    };
    return dominantSpeaker(m_systemAudioActive, level(m_micEnergy), level(m_remoteEnergy));
}

std::optional<MeetingSpeaker> MeetingAudioMixer::dominantSpeakerBetween(double fromSeconds, double toSeconds) const
{
    // Judges a copy of the bins, so the lock is held just while they are copied.
    return speakerLevelsBetween(fromSeconds, toSeconds).dominantSpeakerBetween(fromSeconds, toSeconds);
}

MeetingSpeakerLevels MeetingAudioMixer::speakerLevelsBetween(double fromSeconds, double toSeconds) const
{
    MeetingSpeakerLevels levels;
    // Written as negations so that NaN is refused as well.
    if (!(fromSeconds >= 0.0) || !(toSeconds >= fromSeconds) || toSeconds > 1e9)
        return levels;
    const std::uint64_t first = MeetingSpeakerLevels::binAt(fromSeconds);
    const std::uint64_t last = MeetingSpeakerLevels::binAt(toSeconds);
    std::lock_guard lock(m_lock);
    levels.systemAudioActive = m_systemAudioActive;
    // Looks at no more bins than the ring has, however long the stretch: with the last bin 7000 it
    // starts at 1001 or later.
    for (std::uint64_t index = std::max(first, last >= m_bins.size() ? last - m_bins.size() + 1 : 0);
         index <= last; ++index) {
        const SpeakerBin &kept = m_bins[index % m_bins.size()];
        // A slot with another number was overwritten or not filled yet, and is left out.
        if (kept.index == index)
            levels.bins.push_back(kept);
    }
    return levels;
}

std::optional<double> MeetingAudioMixer::speechOnsetAfter(double fromSeconds) const
{
    if (!(fromSeconds >= 0.0) || fromSeconds > 1e9)
        return std::nullopt;
    const double binSeconds = double(speakerBinSamples) / targetSampleRate;
    std::lock_guard lock(m_lock);
    const std::uint64_t current = m_micPosition / speakerBinSamples + 1;
    const std::uint64_t oldest = current >= m_bins.size() ? current - m_bins.size() + 1 : 0;
    // 0.25 s falls in bin 3, which begins at 0.2 s. If that bin is loud the answer is 0.25, not
    // earlier than asked; if bin 5 is the first loud one, it is 0.4.
    for (std::uint64_t index = std::max(oldest, std::uint64_t(fromSeconds / binSeconds) + 1); index <= current;
         ++index) {
        const SpeakerBin &kept = m_bins[index % m_bins.size()];
        if (kept.index != index || kept.samples == 0)
            continue;
        // Divides by the bin's own sample count, so the current bin can be judged before it is
        // full.
        const auto loud = [&](double energy) {
            return VoiceActivityDetector::rmsToDecibels(float(std::sqrt(energy / double(kept.samples))))
                > speakerSilenceDb;
        };
        if (loud(kept.micEnergy) || loud(kept.remoteEnergy))
            return std::max(fromSeconds, double(index - 1) * binSeconds);
    }
    return std::nullopt;
}

float MeetingAudioMixer::mixSample(float mic, float remote)
{
    // Loud passages on both sides can add up past full scale: 0.9 and 0.5 give 1.325, held at 1.
    return std::clamp(mic + remote * remoteGain, -1.0f, 1.0f);
}

std::size_t MeetingAudioMixer::decimatedLength(std::size_t count, double sourceRate)
{
    if (count == 0 || !(sourceRate > 0.0))
        return 0;
    const double length = std::floor(double(count) / (sourceRate / targetSampleRate));
    // A short block still yields one sample: 2 at 48 kHz would come to none. The upper bound keeps
    // the conversion to an integer in range at tiny rates.
    return length < 1.0 ? 1 : std::size_t(std::min(length, 1e15));
}

// Picks input samples by position without filtering: at 48 kHz samples 0, 3, 6 and so on, at 8 kHz
// each one twice.
std::size_t MeetingAudioMixer::decimateToTarget(std::span<const float> in, double sourceRate, std::span<float> out)
{
    const std::size_t length = decimatedLength(in.size(), sourceRate);
    const std::size_t produced = std::min(length, out.size());
    const std::size_t first = length - produced;
    const double step = sourceRate / targetSampleRate;
    // Wraps round for an empty input, but the length is then 0 and the loop does not run.
    const std::size_t last = in.size() - 1;
    for (std::size_t i = 0; i < produced; ++i)
        out[i] = in[std::min(last, std::size_t(std::floor(step * double(first + i))))];
    return produced;
}

// The order of the tests decides: when both sides are silent the answer is `me`. Levels of -30 and
// -34 dB are less than 6 dB apart and give `mixed`; with -30 and -40 the louder side wins.
MeetingSpeaker MeetingAudioMixer::dominantSpeaker(bool systemAudioActive, float micDb, float remoteDb)
{
    if (!systemAudioActive || remoteDb <= speakerSilenceDb)
        return MeetingSpeaker::me;
    if (micDb <= speakerSilenceDb)
        return MeetingSpeaker::remote;
    if (std::fabs(micDb - remoteDb) < 6.0f)
        return MeetingSpeaker::mixed;
    return remoteDb > micDb ? MeetingSpeaker::remote : MeetingSpeaker::me;
}
