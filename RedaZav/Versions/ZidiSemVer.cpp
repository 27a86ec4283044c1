/*
 * Parses, steps, compares and stores three-part version numbers, and judges whether one version
 * may follow another. Text passes through fromString() into parseDecimal(), which refuses numbers
 * outside the 64-bit range. validateTransition() builds on bumped(): the target must equal the
 * stepped source, and the remaining checks only choose which error to report. Arithmetic at the
 * edges of the range saturates or goes through unsigned numbers, because signed overflow is
 * undefined.
 */
#include "ZidiSemVer.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Foundation/ZidiJson.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QStringList>

#include <limits>

namespace {

struct BumpKindRow
{
    ZidiVersionBumpKind kind;
    const char *rawValue;
};

// The one source for allCases(), rawValue() and fromRawValue(), so a new bump kind needs a row
// here as well as a case in bumped().
constexpr BumpKindRow bumpKindTable[] = {
    {ZidiVersionBumpKind::build, "build"},
    {ZidiVersionBumpKind::patch, "patch"},
    {ZidiVersionBumpKind::minor, "minor"},
    {ZidiVersionBumpKind::major, "major"},
};

constexpr std::int64_t maxValue = std::numeric_limits<std::int64_t>::max();

// An optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(QStringView piece)
{
    bool negative = false;
    // At most one sign is taken: in "+-5" the second one fails the digit test below, and a lone
    // "+" leaves an empty piece, which is refused.
    if (!piece.isEmpty() && (piece.front() == u'+' || piece.front() == u'-')) {
        negative = piece.front() == u'-';
        piece = piece.mid(1);
    }
    if (piece.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value still fits.
    std::int64_t value = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, since the overflow itself would be undefined. With value at
        // -922337203685477580, a digit of 8 passes and lands exactly on the minimum; for 9 the
        // bound is -922337203685477579, so the number is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus sign gets this far, but its positive form does not fit
    // and negating it would overflow.
    if (value == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return -value;
}

std::int64_t saturatingIncrement(std::int64_t value)
{
    return value == maxValue ? value : value + 1;
}

// to >= from is known; the difference may not fit a signed number.
bool aheadByTwoOrMore(std::int64_t from, std::int64_t to)
{
    // Converted to unsigned, the subtraction wraps to the true distance: from -1 to the largest
    // value is 2^63, one more than a signed result can hold.
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) >= 2;
}

// Within ±9.2e18, so that the number converts to a 64-bit integer.
std::optional<std::int64_t> integerMember(const QJsonObject &object, const QString &key)
{
    constexpr qint64 limit = 9'200'000'000'000'000'000;
    return ZidiJson::wholeNumber(object.value(key), -limit, limit);
}

} // namespace

namespace ZidiVersionBumpKinds {

QList<ZidiVersionBumpKind> allCases()
{
    return ZidiEnumTable::allCases(bumpKindTable);
}

QString rawValue(ZidiVersionBumpKind kind)
{
    return QLatin1String(ZidiEnumTable::row(bumpKindTable, kind).rawValue);
}

std::optional<ZidiVersionBumpKind> fromRawValue(const QString &raw)
{
    return ZidiEnumTable::fromRawValue(bumpKindTable, raw);
}

} // namespace ZidiVersionBumpKinds

QString ZidiSemVerError::description() const
{
    switch (kind) {
    case Kind::invalidFormat:
        return QStringLiteral("Invalid SemVer 2.0.0 string: '") + text + QStringLiteral("' (expected MAJOR.MINOR.PATCH).");
    case Kind::downgradeNotAllowed:
        return QStringLiteral("Version downgrade blocked: ") + from + QStringLiteral(" -> ") + to + u'.';
    case Kind::multiStepJumpBlocked:
        return QStringLiteral("Multi-step version jump blocked by ZezuvadEd policy: ") + from + QStringLiteral(" -> ")
            + to + QStringLiteral(". Only +1 increments are permitted.");
    case Kind::unexpectedBumpKind:
        return QStringLiteral("Transition ") + from + QStringLiteral(" -> ") + to
            + QStringLiteral(" does not match requested '") + ZidiVersionBumpKinds::rawValue(expected)
            + QStringLiteral("' bump.");
    }
    return {};
}

ZidiSemVer::ZidiSemVer(std::int64_t majorValue, std::int64_t minorValue, std::int64_t patchValue)
    : major(majorValue < 0 ? 0 : majorValue)
    , minor(minorValue < 0 ? 0 : minorValue)
    , patch(patchValue < 0 ? 0 : patchValue)
{
}

std::optional<ZidiSemVer> ZidiSemVer::fromString(const QString &text)
{
    // White space goes before the "v", so " v1.2.3" is read, but "v 1.2.3" leaves a blank in the
    // first piece and fails. Only one letter is dropped, so "vv1.2.3" fails too.
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'v') || trimmed.startsWith(u'V'))
        trimmed.remove(0, 1);
    // Empty pieces are kept so that "1.2..3" counts as four and is refused; skipping them would
    // let it pass as 1.2.3.
    const QStringList pieces = trimmed.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    std::int64_t values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::int64_t> value = parseDecimal(pieces.at(i));
        // Signs and leading zeros are read as numbers: "+1.02.3" gives 1.2.3, so description()
        // need not return the text that was parsed.
        if (!value || *value < 0)
            return std::nullopt;
        values[i] = *value;
    }
    return ZidiSemVer(values[0], values[1], values[2]);
}

ZidiExpected<ZidiSemVer, ZidiSemVerError> ZidiSemVer::parse(const QString &text)
{
    if (const std::optional<ZidiSemVer> version = fromString(text))
        return *version;
    return zidiUnexpected(ZidiSemVerError{ZidiSemVerError::Kind::invalidFormat, text, {}, {}, {}});
}

ZidiSemVer ZidiSemVer::bumped(ZidiVersionBumpKind kind) const
{
    // Fields below the raised one restart at 0: from 1.4.2, patch gives 1.4.3, minor 1.5.0 and
    // major 2.0.0. A build step leaves the three numbers alone, as the build number is not part of
    // this type.
    switch (kind) {
    case ZidiVersionBumpKind::build:
        return ZidiSemVer(major, minor, patch);
    case ZidiVersionBumpKind::patch:
        return ZidiSemVer(major, minor, saturatingIncrement(patch));
    case ZidiVersionBumpKind::minor:
        return ZidiSemVer(major, saturatingIncrement(minor), 0);
    case ZidiVersionBumpKind::major:
        return ZidiSemVer(saturatingIncrement(major), 0, 0);
    }
    return *this;
}

ZidiExpected<void, ZidiSemVerError> ZidiSemVer::validateTransition(const ZidiSemVer &from, const ZidiSemVer &to,
                                                                   ZidiVersionBumpKind kind)
{
    using Kind = ZidiSemVerError::Kind;
    const auto failure = [&](Kind errorKind) {
        return zidiUnexpected(ZidiSemVerError{errorKind, {}, from.description(), to.description(), kind});
    };
    // Must come first: once to >= from holds, the first field that differs is larger in `to`,
    // which aheadByTwoOrMore() relies on.
    if (to < from)
        return failure(Kind::downgradeNotAllowed);
    // For a build step this accepts only an unchanged version.
    if (to == from.bumped(kind))
        return {};
    // Only the most significant field that differs is measured. For a minor step from 1.2.3, 1.4.0
    // is a multi-step jump; 1.3.9 is not, since minor rose by one, and it ends as
    // unexpectedBumpKind because patch was not reset.
    const bool multiStep = aheadByTwoOrMore(from.major, to.major)
        || (from.major == to.major && aheadByTwoOrMore(from.minor, to.minor))
        || (from.major == to.major && from.minor == to.minor && aheadByTwoOrMore(from.patch, to.patch));
    if (multiStep)
        return failure(Kind::multiStepJumpBlocked);
    return failure(Kind::unexpectedBumpKind);
}

QString ZidiSemVer::description() const
{
    return QString::number(major) + u'.' + QString::number(minor) + u'.' + QString::number(patch);
}

QJsonObject ZidiSemVer::toJson() const
{
    // std::int64_t can be `long`, which matches no QJsonValue constructor exactly and makes the
    // call ambiguous; qint64 selects the integer one.
    return {{QStringLiteral("major"), static_cast<qint64>(major)},
            {QStringLiteral("minor"), static_cast<qint64>(minor)},
            {QStringLiteral("patch"), static_cast<qint64>(patch)}};
}

std::optional<ZidiSemVer> ZidiSemVer::fromJson(const QJsonObject &object)
{
    const auto majorValue = integerMember(object, QStringLiteral("major"));
    const auto minorValue = integerMember(object, QStringLiteral("minor"));
    const auto patchValue = integerMember(object, QStringLiteral("patch"));
    if (!majorValue || !minorValue || !patchValue)
        return std::nullopt;
    // The fields are set one by one because the three-argument constructor would turn negative
    // numbers into 0.
    ZidiSemVer version;
    version.major = *majorValue;
    version.minor = *minorValue;
    version.patch = *patchValue;
    return version;
}

size_t qHash(const ZidiSemVer &version, size_t seed) noexcept
{
    // Covers the same three fields as operator==, so equal versions hash alike, as QHash and QSet
    // require.
    return qHashMulti(seed, version.major, version.minor, version.patch);
}
