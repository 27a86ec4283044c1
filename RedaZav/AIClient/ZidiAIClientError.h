#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <optional>

// Why a chat completion failed. The texts are English or Turkish; the portal
// named in them is the credits account's portal.
struct ZidiAIClientError
{
    enum class Kind {
        appBudgetExceeded,
        insufficientCredits,
        httpError,
        invalidEndpoint,
        // A key or token would go over plain http to another machine.
        keyNeedsSecureEndpoint,
        missingAPIKey,
        emptyResponse,
        // The connection failed, timed out or the answer was too large; the
        // reply's error code and text are kept.
        transport,
        // The request was dropped before an answer arrived (its network
        // session went away).
        cancelled,
    };

    Kind kind = Kind::emptyResponse;
    // httpError: the HTTP status; transport: the QNetworkReply::NetworkError.
    int code = 0;
    // appBudgetExceeded: the app the server named.
    std::optional<QString> app;
    // The server's message (httpError: at most 300 characters);
    // transport: the transfer's own text.
    std::optional<QString> message;

    static ZidiAIClientError appBudgetExceeded(std::optional<QString> app, std::optional<QString> message)
    {
        return {Kind::appBudgetExceeded, 0, std::move(app), std::move(message)};
    }
    static ZidiAIClientError insufficientCredits(std::optional<QString> message)
    {
        return {Kind::insufficientCredits, 0, std::nullopt, std::move(message)};
    }
    static ZidiAIClientError httpError(int statusCode, const QString &message)
    {
        return {Kind::httpError, statusCode, std::nullopt, message};
    }
    static ZidiAIClientError invalidEndpoint() { return {Kind::invalidEndpoint, 0, std::nullopt, std::nullopt}; }
    static ZidiAIClientError keyNeedsSecureEndpoint()
    {
        return {Kind::keyNeedsSecureEndpoint, 0, std::nullopt, std::nullopt};
    }
    static ZidiAIClientError missingAPIKey() { return {Kind::missingAPIKey, 0, std::nullopt, std::nullopt}; }
    static ZidiAIClientError emptyResponse() { return {Kind::emptyResponse, 0, std::nullopt, std::nullopt}; }
    static ZidiAIClientError transport(int networkError, const QString &text)
    {
        return {Kind::transport, networkError, std::nullopt, text};
    }
    static ZidiAIClientError cancelled() { return {Kind::cancelled, 0, std::nullopt, std::nullopt}; }

    QString description(ZidiLanguage language) const;
    // In ZidiLanguage::current().
    QString description() const;

    friend bool operator==(const ZidiAIClientError &, const ZidiAIClientError &) = default;
};
