#pragma once

#include <QString>

// The outcome of one device-token poll. `token` is set for `approved` only.
struct ZidiDevicePollResult
{
    enum class Kind { approved, pending, slowDown, denied, expired };

    Kind kind = Kind::pending;
    QString token;

    static ZidiDevicePollResult approved(const QString &token) { return {Kind::approved, token}; }
    static ZidiDevicePollResult of(Kind kind) { return {kind, {}}; }

    friend bool operator==(const ZidiDevicePollResult &, const ZidiDevicePollResult &) = default;
};
