// Stored files read back from arbitrary bytes: no crash, and a list that was
// read once and saved comes back the same from then on (saving twice never
// drifts). The first byte picks the file kind.
#include "VozoZododCore/Storage/VoiceStorageCoding.h"

#include <cstdint>
#include <cstdlib>

namespace {

// decode(encode(x)) is a fixed point after the first save.
template <typename Decode, typename Encode>
void checkStable(const QByteArray &bytes, Decode decode, Encode encode)
{
    const auto first = decode(bytes);
    if (!first)
        return;
    const auto saved = encode(first.value());
    if (!saved)
        return;
    const auto second = decode(*saved);
    if (!second)
        std::abort(); // what we wrote cannot be read
    const auto savedAgain = encode(second.value());
    if (!savedAgain)
        std::abort();
    const auto third = decode(*savedAgain);
    if (!third || !(third.value() == second.value()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        checkStable(bytes, VoiceStorageCoding::decodeHistory, VoiceStorageCoding::encodeHistory);
        break;
    case 1:
        checkStable(bytes, VoiceStorageCoding::decodeDictionary, VoiceStorageCoding::encodeDictionary);
        break;
    case 2:
        checkStable(bytes, VoiceStorageCoding::decodeMeetings, VoiceStorageCoding::encodeMeetings);
        break;
    case 3: {
        const VoiceSettings::Decoded decoded = VoiceStorageCoding::decodeSettings(bytes);
        if (const std::optional<QByteArray> saved = VoiceStorageCoding::encodeSettings(decoded.settings)) {
            const VoiceSettings::Decoded again = VoiceStorageCoding::decodeSettings(*saved);
            const std::optional<QByteArray> savedAgain = VoiceStorageCoding::encodeSettings(again.settings);
            if (!savedAgain || !(VoiceStorageCoding::decodeSettings(*savedAgain).settings == again.settings))
                std::abort();
        }
        break;
    }
    }
    return 0;
}
