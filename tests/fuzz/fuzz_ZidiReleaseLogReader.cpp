// A release log from the application's resources, or any file a user points
// it at: no crash, never more records than lines, and every record read
// writes back to itself.
#include "RedaZav/ReleaseLog/ZidiReleaseLogReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<ZidiReleaseLogRecord> records = ZidiReleaseLogReader::parse(text);
    if (records.size() > text.count('\n') + 1)
        std::abort();
    for (const ZidiReleaseLogRecord &record : records) {
        if (ZidiReleaseLogRecord::fromJson(record.toJson()) != record)
            std::abort();
        (void)record.localizedSummary(ZidiLanguage(ZidiLanguage::ptPT));
        (void)record.localizedDetails(ZidiLanguage(ZidiLanguage::zhHant));
    }
    (void)ZidiReleaseLogReader::parse(text, QStringLiteral("VozoZodod"));
    return 0;
}
