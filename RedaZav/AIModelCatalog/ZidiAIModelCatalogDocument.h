#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIModelEntry.h"
#include "RedaZav/AIModelCatalog/ZidiAIProviderEntry.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The catalog of AI providers and models, as one JSON document. Decoding is
// all or nothing: one bad field anywhere fails the whole document. Lookups
// are linear scans in document order; they never fail and cache nothing.
struct ZidiAIModelCatalogDocument
{
    qint64 schemaVersion = 0;
    QString catalogVersion;
    QString updatedAt;
    qint64 ttlSeconds = 0;
    QString source;
    QList<ZidiAIProviderSpec> providers;
    QList<ZidiAIModelSpec> models;

    // The first provider whose id matches without regard to case; the
    // argument is not trimmed.
    std::optional<ZidiAIProviderSpec> provider(const QString &id) const;
    // The first model, in document order, whose id, API model id or one of
    // whose aliases equals the trimmed, lowercased argument once lowercased.
    // Nothing for a blank argument.
    std::optional<ZidiAIModelSpec> model(const QString &idOrAlias) const;
    // The `models(...)` query (a data member holds that name): the models
    // that pass every given filter, in document order. An empty
    // or absent text filter passes everything; provider and deployment
    // ignore case, `recommendedFor` must equal one label exactly.
    QList<ZidiAIModelSpec> filteredModels(const std::optional<QString> &providerId, const std::optional<QString> &deployment,
                                          const std::optional<QString> &recommendedFor, bool requiringToolCalling,
                                          bool requiringVision) const;

    // A whole document from JSON text; nothing unless the top level is an
    // object and every record in it decodes.
    static std::optional<ZidiAIModelCatalogDocument> decode(const QByteArray &json);
    static std::optional<ZidiAIModelCatalogDocument> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIModelCatalogDocument &, const ZidiAIModelCatalogDocument &) = default;
};

Q_DECLARE_METATYPE(ZidiAIModelCatalogDocument)
