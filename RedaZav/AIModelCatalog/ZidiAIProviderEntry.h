#pragma once

#include "RedaZav/AIModelCatalog/ZidiAILocalizedText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One provider entry of the catalog document: where its API lives and what
// key it wants. Every field is required; decoded by `fromJson` only.
struct ZidiAIProviderSpec
{
    QString id;
    QString name;
    QString shortName;
    QString deployment;
    QString apiFormat;
    QString defaultBaseUrl;
    QString chatPath;
    QString modelsPath;
    QString authType;
    QString authHeader;
    bool requiresApiKey = false;
    QString apiKeyPrefix;
    QString website;
    QString apiKeyUrl;
    QString docsUrl;
    QString status;
    QString accentColor;
    qint64 sortOrder = 0;
    ZidiAILocalizedText description;

    // Runs on this machine: `deployment` lowercased is "local" (not trimmed).
    bool isLocal() const;

    static std::optional<ZidiAIProviderSpec> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    friend bool operator==(const ZidiAIProviderSpec &, const ZidiAIProviderSpec &) = default;
};
size_t qHash(const ZidiAIProviderSpec &provider, size_t seed = 0);
