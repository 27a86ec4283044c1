#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// A model that a local inference server (Ollama, LM Studio) reports as
// installed, tied to its catalog entry when the catalog knows it.
struct ZidiAIDiscoveredLocalModel
{
    QString id; // "ollama/<name>" or "lmstudio/<id>"
    QString providerId; // "ollama" or "lmstudio"
    QString apiModelId;
    QString displayName;
    std::optional<qint64> sizeBytes;
    std::optional<ZidiAIModelSpec> catalogMatch;

    friend bool operator==(const ZidiAIDiscoveredLocalModel &, const ZidiAIDiscoveredLocalModel &) = default;
};

Q_DECLARE_METATYPE(ZidiAIDiscoveredLocalModel)

// Reading the two servers' answers; pure functions of the body and the
// catalog, so they can be checked on any bytes.
namespace ZidiAILocalModelDiscovery {

// The base with every '/' trimmed from both ends, then `path`; nothing when
// that is not an http(s) URL to this machine or over https.
std::optional<QUrl> endpoint(const QString &baseURL, const QString &path);

// Ollama "/api/tags": every element of "models" with a non-empty "name";
// nothing at all unless the body is a JSON object whose "models" is an array
// of objects only.
QList<ZidiAIDiscoveredLocalModel> ollamaModels(const QByteArray &body, const ZidiAIModelCatalogDocument &catalog);
// LM Studio "/v1/models": the same with "data" and "id", without sizes.
QList<ZidiAIDiscoveredLocalModel> lmStudioModels(const QByteArray &body, const ZidiAIModelCatalogDocument &catalog);

} // namespace ZidiAILocalModelDiscovery
