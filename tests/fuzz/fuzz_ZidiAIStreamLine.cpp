// One line of a streamed chat answer, from any service: no crash, a piece is
// never empty, and only the credits gateway's lines carry a balance.
#include "RedaZav/AIClient/ZidiAIStream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    for (ZidiAIProvider provider : ZidiAIProviders::allCases()) {
        const ZidiAIStream::Line parsed = ZidiAIStream::parseLine(provider, line);
        if (parsed.piece && parsed.piece->isEmpty())
            std::abort();
        if (provider != ZidiAIProvider::zezuvadEdCredits && !parsed.balance.isEmpty())
            std::abort();
    }
    return 0;
}
