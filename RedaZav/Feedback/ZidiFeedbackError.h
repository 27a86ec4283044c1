#pragma once

#include <QString>

// Why a feedback submission did not go through. The form stays with the
// caller, who may offer the web page instead.
struct ZidiFeedbackError
{
    enum class Kind {
        tooManyScreenshots,
        screenshotTooLarge,
        serverRejected,
        networkFailure,
        invalidEndpoint,
        invalidEmail,
        messageTooShort,
    };

    Kind kind = Kind::networkFailure;
    // tooManyScreenshots: the most screenshots; screenshotTooLarge: megabytes.
    int limit = 0;
    // serverRejected: the text shown; networkFailure: the transfer's own message.
    QString text;
    // networkFailure: the host that could not be reached.
    QString host;

    static ZidiFeedbackError tooManyScreenshots(int max) { return {Kind::tooManyScreenshots, max, {}, {}}; }
    static ZidiFeedbackError screenshotTooLarge(int maxMB) { return {Kind::screenshotTooLarge, maxMB, {}, {}}; }
    static ZidiFeedbackError serverRejected(const QString &text) { return {Kind::serverRejected, 0, text, {}}; }
    static ZidiFeedbackError networkFailure(const QString &detail, const QString &host)
    {
        return {Kind::networkFailure, 0, detail, host};
    }
    static ZidiFeedbackError invalidEndpoint() { return {Kind::invalidEndpoint, 0, {}, {}}; }
    static ZidiFeedbackError invalidEmail() { return {Kind::invalidEmail, 0, {}, {}}; }
    static ZidiFeedbackError messageTooShort() { return {Kind::messageTooShort, 0, {}, {}}; }

    // In the current interface language.
    QString description() const;

    friend bool operator==(const ZidiFeedbackError &, const ZidiFeedbackError &) = default;
};
