#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

#include <optional>

// The one error of the credits account: account server calls, sign-in and
// the loopback listener. Texts in English or Turkish.
struct ZidiCreditsError
{
    enum class Kind {
        insufficientCredits,
        serverError,
        signInFailed,
        invalidGatewayURL,
        notSignedIn,
        unauthorized,
        signInTimedOut,
        signInCancelled,
        // No HTTP answer (connection, time-out, too large); the text says why.
        transport,
        // An answer that is not the record it should be; the text says where.
        decoding,
        // The account token could not be written; the text is the file.
        tokenNotSaved,
    };

    Kind kind = Kind::serverError;
    // insufficientCredits: the balance the server reported, if any.
    std::optional<qint64> availableMicros;
    // serverError: the HTTP status.
    int status = 0;
    // serverError: the server's message; signInFailed: the finished text;
    // transport, decoding: the detail; tokenNotSaved: the file's path.
    QString message;

    static ZidiCreditsError insufficientCredits(std::optional<qint64> availableMicros)
    {
        return {Kind::insufficientCredits, availableMicros, 0, {}};
    }
    static ZidiCreditsError serverError(int status, const QString &message)
    {
        return {Kind::serverError, std::nullopt, status, message};
    }
    static ZidiCreditsError signInFailed(const QString &text) { return {Kind::signInFailed, std::nullopt, 0, text}; }
    static ZidiCreditsError invalidGatewayURL() { return {Kind::invalidGatewayURL, std::nullopt, 0, {}}; }
    static ZidiCreditsError notSignedIn() { return {Kind::notSignedIn, std::nullopt, 0, {}}; }
    static ZidiCreditsError unauthorized() { return {Kind::unauthorized, std::nullopt, 0, {}}; }
    static ZidiCreditsError signInTimedOut() { return {Kind::signInTimedOut, std::nullopt, 0, {}}; }
    static ZidiCreditsError signInCancelled() { return {Kind::signInCancelled, std::nullopt, 0, {}}; }
    static ZidiCreditsError transport(const QString &detail) { return {Kind::transport, std::nullopt, 0, detail}; }
    static ZidiCreditsError decoding(const QString &detail) { return {Kind::decoding, std::nullopt, 0, detail}; }
    static ZidiCreditsError tokenNotSaved(const QString &path) { return {Kind::tokenNotSaved, std::nullopt, 0, path}; }

    // What the user reads: a server's failure in plain words (its status
    // for a report), never its raw answer.
    QString description(ZidiLanguage language) const;
    // In ZidiLanguage::current().
    QString description() const;
    // For the log: the description, with a server's status and answer.
    QString logText() const;

    friend bool operator==(const ZidiCreditsError &, const ZidiCreditsError &) = default;
};
