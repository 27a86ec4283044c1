/*
 * Decides which side of a meeting spoke during a stretch of its recording, from loudness sums kept
 * per bin, and turns those sums into JSON and back. A query maps its two times to bin indexes,
 * adds up the bins between them and leaves the choice to the mixer's own rule. The search needs
 * the bins in rising order, which reading from JSON enforces by refusing the whole value when one
 * entry is out of place.
 */
#include "VozoZododCore/Audio/MeetingSpeakerLevels.h"

#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

const QString systemAudioKey = QStringLiteral("systemAudio");
const QString binsKey = QStringLiteral("bins");
// A bin's index and sample count: ten years of tenths of a second are far
// below this, and every such number is exact in a JSON double.
constexpr qint64 largestWholeNumber = qint64(1) << 52;

std::optional<double> energyFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double energy = value.toDouble();
    return std::isfinite(energy) && energy >= 0.0 ? std::optional(energy) : std::nullopt;
}

} // namespace

std::uint64_t MeetingSpeakerLevels::binAt(double seconds)
{
    // The product is cut to whole samples, then to whole bins; the one added makes the first index
    // 1. With bins of a tenth of a second, 0.25 s lies in the third, so the result is 3.
    return std::uint64_t(seconds * MeetingAudioMixer::targetSampleRate) / MeetingAudioMixer::speakerBinSamples + 1;
}

std::optional<MeetingSpeaker> MeetingSpeakerLevels::dominantSpeakerBetween(double fromSeconds, double toSeconds) const
{
    // Written as negated comparisons so that a NaN fails them too. The upper bound keeps the
    // conversion to an unsigned integer in range.
    if (!(fromSeconds >= 0.0) || !(toSeconds >= fromSeconds) || toSeconds > 1e9)
        return std::nullopt;
    const std::uint64_t first = binAt(fromSeconds);
    const std::uint64_t last = binAt(toSeconds);
    double mic = 0.0;
    double remote = 0.0;
    std::uint64_t samples = 0;
    auto bin = std::lower_bound(bins.cbegin(), bins.cend(), first,
                                [](const Bin &kept, std::uint64_t index) { return kept.index < index; });
    // Both end bins count whole, even when the stretch only touches them.
    for (; bin != bins.cend() && bin->index <= last; ++bin) {
        mic += bin->micEnergy;
        remote += bin->remoteEnergy;
        samples += bin->samples;
    }
    if (samples == 0)
        return std::nullopt;
    // Both sides are divided by the same sample count, so a bin weighs by its samples: an energy
    // of 16 over 1600 samples is a mean of 0.01 and an RMS of 0.1.
    const auto level = [samples](double energy) {
        return VoiceActivityDetector::rmsToDecibels(float(std::sqrt(energy / double(samples))));
    };
    return MeetingAudioMixer::dominantSpeaker(systemAudioActive, level(mic), level(remote));
}

std::optional<QJsonValue> MeetingSpeakerLevels::toJson() const
{
    QJsonArray stored;
    for (const Bin &bin : bins) {
        if (!std::isfinite(bin.micEnergy) || !std::isfinite(bin.remoteEnergy))
            return std::nullopt;
        stored.append(QJsonArray{double(bin.index), bin.micEnergy, bin.remoteEnergy, double(bin.samples)});
    }
    return QJsonObject{{systemAudioKey, systemAudioActive}, {binsKey, stored}};
}

std::optional<MeetingSpeakerLevels> MeetingSpeakerLevels::fromJson(const QJsonValue &value)
{
    // A value of another type gives an empty object, which the next check turns away.
    const QJsonObject object = value.toObject();
    if (!object.value(systemAudioKey).isBool() || !object.value(binsKey).isArray())
        return std::nullopt;
    MeetingSpeakerLevels levels;
    levels.systemAudioActive = object.value(systemAudioKey).toBool();
    const QJsonArray stored = object.value(binsKey).toArray();
    levels.bins.reserve(std::size_t(stored.size()));
    for (const QJsonValue &element : stored) {
        const QJsonArray fields = element.toArray();
        if (fields.size() != 4)
            return std::nullopt;
        const std::optional<qint64> index = ZidiJson::wholeNumber(fields.at(0), 1, largestWholeNumber);
        const std::optional<double> mic = energyFrom(fields.at(1));
        const std::optional<double> remote = energyFrom(fields.at(2));
        const std::optional<qint64> samples = ZidiJson::wholeNumber(fields.at(3), 0, largestWholeNumber);
        // The empty optionals are tested first, as the index is dereferenced after them. An equal
        // index is refused as well as a smaller one.
        if (!index || !mic || !remote || !samples
            || (!levels.bins.empty() && std::uint64_t(*index) <= levels.bins.back().index))
            return std::nullopt;
        levels.bins.push_back(Bin{std::uint64_t(*index), *mic, *remote, std::uint64_t(*samples)});
    }
    return levels;
}
