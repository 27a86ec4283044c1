#pragma once

#include "RedaZav/Palette/ZidiRgba.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// One of the nine window grounds of the suite's apps: a dark three-stop
// gradient and a matching accent colour. This app uses deepCoral.
class ZidiProductPalette
{
public:
    enum Code : unsigned char {
        deepViolet, deepCrimson, deepAmber, deepEmerald, deepCobalt, deepIndigo, deepAbyss, deepCoral, deepCyan
    };
    static constexpr int count = deepCyan + 1;

    struct GroundStops
    {
        ZidiRgba topLeft;
        ZidiRgba middle;
        ZidiRgba bottomRight;
        friend constexpr bool operator==(const GroundStops &, const GroundStops &) = default;
    };
    // Red, green and blue as fractions rounded to three decimals.
    using RgbTriple = std::array<double, 3>;

    constexpr ZidiProductPalette(Code code = deepViolet) : m_code(code) {}
    constexpr Code code() const { return m_code; }
    friend constexpr bool operator==(ZidiProductPalette a, ZidiProductPalette b) { return a.m_code == b.m_code; }

    // The case name ("deepCoral"); fromRawValue is exact and case-sensitive.
    QString rawValue() const;
    static std::optional<ZidiProductPalette> fromRawValue(QStringView raw);
    static QList<ZidiProductPalette> allCases();

    ZidiRgba accentColor() const;
    GroundStops groundStops() const;
    // The three ground stops as plain numbers: top left, middle, bottom right.
    QList<RgbTriple> rgbStops() const;

private:
    Code m_code;
};

inline size_t qHash(ZidiProductPalette palette, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<unsigned>(palette.code()), seed);
}
