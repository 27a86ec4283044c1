#pragma once

#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <vector>

// How loud each side of a meeting was, per tenth of a second of its
// recording: what a sentence's speaker is told from. The mixer keeps the
// last ten minutes while it records; a copy of a stretch of them outlives
// the capture (and, stored beside the recording, the app), so sentences
// heard from the recording after the stop get their speakers by the same
// rule as those heard live. A plain value: any thread.
struct MeetingSpeakerLevels
{
    struct Bin
    {
        // Which tenth of a second of the recording, plus one.
        std::uint64_t index = 0;
        // Sums of squared samples over the bin, and how many samples it has.
        double micEnergy = 0.0;
        double remoteEnergy = 0.0;
        std::uint64_t samples = 0;
    };

    // Whether the far side was being captured; without it everything is "Me".
    bool systemAudioActive = false;
    // In rising order of index; a tenth no audio came for is missing.
    std::vector<Bin> bins;

    // The bin that `seconds` of the recording falls in.
    static std::uint64_t binAt(double seconds);
    // Who was loudest from `fromSeconds` to `toSeconds` of the recording, by
    // the mean level of each side over the bins of that stretch; none when
    // the stretch is not valid or no bin of it is kept.
    std::optional<MeetingSpeaker> dominantSpeakerBetween(double fromSeconds, double toSeconds) const;

    // Stored as {"systemAudio": bool, "bins": [[index, mic, remote, samples], …]};
    // none when a number is not finite.
    std::optional<QJsonValue> toJson() const;
    // None for anything but that form with whole, rising indexes and
    // sample counts and energies that are not negative.
    static std::optional<MeetingSpeakerLevels> fromJson(const QJsonValue &value);
};
