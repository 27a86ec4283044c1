#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

// The steps a release may take, in this order. Raw values equal the names.
enum class ZidiVersionBumpKind { build, patch, minor, major };

namespace ZidiVersionBumpKinds {
QList<ZidiVersionBumpKind> allCases();
QString rawValue(ZidiVersionBumpKind kind);
// Exact, case-sensitive.
std::optional<ZidiVersionBumpKind> fromRawValue(const QString &raw);
} // namespace ZidiVersionBumpKinds

// Why a version text or a version transition was refused. The texts are
// English only: they are meant for release tooling and logs, not for users.
struct ZidiSemVerError
{
    enum class Kind { invalidFormat, downgradeNotAllowed, multiStepJumpBlocked, unexpectedBumpKind };

    Kind kind = Kind::invalidFormat;
    QString text;   // invalidFormat: the input exactly as passed
    QString from;   // the transition errors: description() of both versions
    QString to;
    ZidiVersionBumpKind expected = ZidiVersionBumpKind::build; // unexpectedBumpKind

    QString description() const;

    friend bool operator==(const ZidiSemVerError &, const ZidiSemVerError &) = default;
};

// MAJOR.MINOR.PATCH, ordered field by field. Built by its constructor or
// parser it is never negative; fromJson takes the numbers as they stand.
struct ZidiSemVer
{
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    ZidiSemVer() = default;
    // Each negative argument becomes 0.
    ZidiSemVer(std::int64_t majorValue, std::int64_t minorValue, std::int64_t patchValue);

    // Trims white space, drops one leading "v"/"V", then needs exactly three
    // non-negative decimal integers separated by "."; absent otherwise.
    // Pre-release and build suffixes ("1.2.3-beta") are not accepted.
    static std::optional<ZidiSemVer> fromString(const QString &text);
    // As fromString, with invalidFormat carrying the input exactly as passed.
    static ZidiExpected<ZidiSemVer, ZidiSemVerError> parse(const QString &text);

    // A step up of the given kind. Saturates instead of overflowing.
    ZidiSemVer bumped(ZidiVersionBumpKind kind) const;

    // The suite's release policy: a version moves forward by exactly one step
    // of the declared kind.
    static ZidiExpected<void, ZidiSemVerError> validateTransition(const ZidiSemVer &from, const ZidiSemVer &to,
                                                                 ZidiVersionBumpKind kind);

    QString description() const;

    QJsonObject toJson() const;
    // Needs the integer members "major", "minor" and "patch".
    static std::optional<ZidiSemVer> fromJson(const QJsonObject &object);

    friend bool operator==(const ZidiSemVer &, const ZidiSemVer &) = default;
    friend std::strong_ordering operator<=>(const ZidiSemVer &, const ZidiSemVer &) = default;
};

size_t qHash(const ZidiSemVer &version, size_t seed = 0) noexcept;
