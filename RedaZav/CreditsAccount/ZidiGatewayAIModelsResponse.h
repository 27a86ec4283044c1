#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class ZidiJsonReader;

// One AI provider the credits gateway offers.
struct ZidiGatewayAIProvider
{
    QString id;
    QString name;
    QString description;
    QString status;
    double priceMultiplier = 0;
    double holdUSD = 0;
    QStringList models;

    static ZidiGatewayAIProvider decode(ZidiJsonReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZidiGatewayAIProvider &, const ZidiGatewayAIProvider &) = default;
};

// The gateway's list of providers and model aliases. Every key is required.
struct ZidiGatewayAIModelsResponse
{
    qint64 creditUnitMicros = 0;
    QList<ZidiGatewayAIProvider> providers;
    QStringList aliases;

    static ZidiGatewayAIModelsResponse decode(ZidiJsonReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZidiGatewayAIModelsResponse &, const ZidiGatewayAIModelsResponse &) = default;
};

Q_DECLARE_METATYPE(ZidiGatewayAIProvider)
