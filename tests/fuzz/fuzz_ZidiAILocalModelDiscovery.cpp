// Answers of the local model servers (Ollama, LM Studio) from arbitrary
// bytes: no crash, and every model listed has a name, an id made of its
// server's prefix and that name, and a size only when Ollama gave one.
#include "RedaZav/AIModelCatalog/ZidiAIDiscoveredLocalModel.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QList<ZidiAIDiscoveredLocalModel> &models, const QString &provider, bool sizes)
{
    for (const ZidiAIDiscoveredLocalModel &model : models) {
        if (model.apiModelId.isEmpty() || model.providerId != provider
            || model.id != provider + u'/' + model.apiModelId || model.displayName.isEmpty()
            || (!sizes && model.sizeBytes))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ZidiAIModelCatalogDocument catalog = ZidiAIModelRegistry::loadBundledFallback(QStringLiteral(":/no-catalog"));
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    check(ZidiAILocalModelDiscovery::ollamaModels(body, catalog), QStringLiteral("ollama"), true);
    check(ZidiAILocalModelDiscovery::lmStudioModels(body, catalog), QStringLiteral("lmstudio"), false);
    return 0;
}
