// A failed chat answer's body, any bytes: no crash, 402 is always a credits
// error, and any other status keeps at most 300 characters of message.
#include "RedaZav/AIClient/ZidiAIClient.h"
#include "RedaZav/Foundation/ZidiGraphemes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZidiAIClientError credits = ZidiAIClient::parseHTTPError(402, body);
    if (credits.kind != ZidiAIClientError::Kind::appBudgetExceeded
        && credits.kind != ZidiAIClientError::Kind::insufficientCredits)
        std::abort();
    const ZidiAIClientError other = ZidiAIClient::parseHTTPError(500, body);
    if (other.kind != ZidiAIClientError::Kind::httpError || other.code != 500
        || ZidiGraphemes::count(other.message.value_or(QString())) > 300)
        std::abort();
    return 0;
}
