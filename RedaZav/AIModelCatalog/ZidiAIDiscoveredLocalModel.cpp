/*
 * Turns the model lists of two local inference servers into one common record type, and builds the
 * URLs to ask them. Both public readers call modelsOf(), which holds the shared logic; a constant
 * ServerKind tells it the JSON keys, id prefix, name suffix and whether sizes are given. Support
 * for another server with the same answer shape needs only another such constant and a small
 * wrapper.
 */
#include "ZidiAIDiscoveredLocalModel.h"

#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

struct ServerKind
{
    const char *listKey; // "models" / "data"
    const char *nameKey; // "name" / "id"
    const char *providerId;
    const char *nameSuffix; // " (Ollama)"
    bool hasSize;
};

constexpr ServerKind ollama{"models", "name", "ollama", " (Ollama)", true};
constexpr ServerKind lmStudio{"data", "id", "lmstudio", " (LM Studio)", false};

QList<ZidiAIDiscoveredLocalModel> modelsOf(const QByteArray &body, const ZidiAIModelCatalogDocument &catalog,
                                          const ServerKind &kind)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return {};
    const QJsonValue list = parsed.object().value(QLatin1String(kind.listKey));
    if (!list.isArray())
        return {};
    const QJsonArray elements = list.toArray();
    // One element that is not an object voids the whole answer.
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            return {};
    }
    const QString provider = QLatin1String(kind.providerId);
    QList<ZidiAIDiscoveredLocalModel> models;
    for (const QJsonValue &element : elements) {
        const QJsonObject object = element.toObject();
        const QJsonValue nameValue = object.value(QLatin1String(kind.nameKey));
        const QString name = nameValue.toString();
        // Unlike an element that is not an object, one without a usable name is only skipped and
        // the rest still counts.
        if (!nameValue.isString() || name.isEmpty())
            continue;
        ZidiAIDiscoveredLocalModel model;
        model.id = provider + u'/' + name;
        model.providerId = provider;
        model.apiModelId = name;
        // Without a size in the answer, sizeBytes stays empty rather than 0.
        if (kind.hasSize)
            model.sizeBytes = ZidiJson::wholeNumber(object.value(QLatin1String("size")),
                                                    std::numeric_limits<qint64>::min(),
                                                    std::numeric_limits<qint64>::max());
        // The id with its provider prefix is tried first, so "ollama/abc" goes before a catalog
        // entry known simply as "abc".
        model.catalogMatch = catalog.model(model.id);
        if (!model.catalogMatch)
            model.catalogMatch = catalog.model(name);
        // The suffix appears only on models the catalog does not know: "abc" becomes "abc
        // (Ollama)".
        model.displayName = model.catalogMatch ? model.catalogMatch->displayName
                                               : name + QLatin1String(kind.nameSuffix);
        models.append(model);
    }
    return models;
}

} // namespace

namespace ZidiAILocalModelDiscovery {

// Nothing is put between base and path, so path must bring its own leading slash. A base with or
// without slashes at its end gives the same URL.
std::optional<QUrl> endpoint(const QString &baseURL, const QString &path)
{
    qsizetype start = 0;
    qsizetype end = baseURL.size();
    // The bound stops a base made only of slashes, which leaves just the path.
    while (start < end && baseURL.at(start) == u'/')
        ++start;
    while (end > start && baseURL.at(end - 1) == u'/')
        --end;
    const QUrl url(baseURL.mid(start, end - start) + path, QUrl::StrictMode);
    if (!ZidiUrlPolicy::isHttpsOrLoopback(url))
        return std::nullopt;
    return url;
}

QList<ZidiAIDiscoveredLocalModel> ollamaModels(const QByteArray &body, const ZidiAIModelCatalogDocument &catalog)
{
    return modelsOf(body, catalog, ollama);
}

QList<ZidiAIDiscoveredLocalModel> lmStudioModels(const QByteArray &body, const ZidiAIModelCatalogDocument &catalog)
{
    return modelsOf(body, catalog, lmStudio);
}

} // namespace ZidiAILocalModelDiscovery
