// Catalog bytes from the network or the cache, and the sync record beside
// them, read from arbitrary bytes: no crash, and what was read once and
// written back reads the same from then on. The first byte picks the decoder.
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelSyncMeta.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Decode, typename Encode>
void checkStable(const QByteArray &bytes, Decode decode, Encode encode)
{
    const auto first = decode(bytes);
    if (!first)
        return;
    const auto second = decode(encode(*first));
    if (!second)
        std::abort(); // what we wrote cannot be read
    const auto third = decode(encode(*second));
    if (!third || !(*third == *second))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        checkStable(bytes, &ZidiAIModelCatalogDocument::decode, [](const ZidiAIModelCatalogDocument &document) {
            return QJsonDocument(document.toJson()).toJson(QJsonDocument::Compact);
        });
    } else {
        checkStable(bytes, &ZidiAIModelSyncMeta::decode, [](const ZidiAIModelSyncMeta &meta) { return meta.encode(); });
    }
    return 0;
}
