/*
 * Holds the colours of the window grounds in one table and serves them as names, colours or plain
 * numbers. A palette object carries just its code; each getter looks up the row for that code and
 * converts the packed values when called, so nothing is cached.
 */
#include "ZidiProductPalette.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <cmath>

namespace {

// The four colours are packed as 0xRRGGBB, the layout ZidiRgba::fromHex unpacks.
struct PaletteRow
{
    ZidiProductPalette::Code kind;
    const char *rawValue;
    std::uint32_t accent;
    std::uint32_t topLeft;
    std::uint32_t middle;
    std::uint32_t bottomRight;
};

constexpr PaletteRow paletteTable[] = {
    {ZidiProductPalette::deepViolet, "deepViolet", 0xA98BFF, 0x462A7D, 0x311F59, 0x1D133B},
    {ZidiProductPalette::deepCrimson, "deepCrimson", 0xFF6B9D, 0x7A2248, 0x4A1634, 0x240D1D},
    {ZidiProductPalette::deepAmber, "deepAmber", 0xFFA95C, 0x783C1E, 0x4A2515, 0x24130C},
    {ZidiProductPalette::deepEmerald, "deepEmerald", 0x47E6C1, 0x156256, 0x103F3D, 0x0B2124},
    {ZidiProductPalette::deepCobalt, "deepCobalt", 0x5CC4FF, 0x1D4E89, 0x16335E, 0x0D1C38},
    {ZidiProductPalette::deepIndigo, "deepIndigo", 0x7CA4FF, 0x24347A, 0x182356, 0x0D1433},
    {ZidiProductPalette::deepAbyss, "deepAbyss", 0x66D9EF, 0x1F4A5C, 0x153445, 0x0C1F2B},
    {ZidiProductPalette::deepCoral, "deepCoral", 0xF472D0, 0x6E1F63, 0x471645, 0x240B26},
    {ZidiProductPalette::deepCyan, "deepCyan", 0x38E8FF, 0x0D5668, 0x0B3A4A, 0x07202B},
};
// Stops the build when the row count and the enum differ. The count is deepCyan + 1, that is 8 + 1
// = 9, so deepCyan has to stay the last code or the count must be changed with it.
static_assert(std::size(paletteTable) == ZidiProductPalette::count);

ZidiProductPalette::RgbTriple roundedTriple(const ZidiRgba &color)
{
    // For example 0x6E is 110 / 255 = 0.43137..., times 1000 rounds to 431, giving 0.431.
    const auto rounded = [](double component) { return std::round(component * 1000.0) / 1000.0; };
    return {rounded(color.red), rounded(color.green), rounded(color.blue)};
}

const PaletteRow &rowFor(ZidiProductPalette::Code code)
{
    return ZidiEnumTable::row(paletteTable, code);
}

} // namespace

QString ZidiProductPalette::rawValue() const
{
    return QLatin1String(rowFor(m_code).rawValue);
}

std::optional<ZidiProductPalette> ZidiProductPalette::fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(paletteTable, raw);
}

QList<ZidiProductPalette> ZidiProductPalette::allCases()
{
    // The type is named because the table's kind column holds bare codes, while callers get
    // palettes.
    return ZidiEnumTable::allCases<ZidiProductPalette>(paletteTable);
}

ZidiRgba ZidiProductPalette::accentColor() const
{
    return ZidiRgba::fromHex(rowFor(m_code).accent);
}

ZidiProductPalette::GroundStops ZidiProductPalette::groundStops() const
{
    const PaletteRow &row = rowFor(m_code);
    return {ZidiRgba::fromHex(row.topLeft), ZidiRgba::fromHex(row.middle), ZidiRgba::fromHex(row.bottomRight)};
}

QList<ZidiProductPalette::RgbTriple> ZidiProductPalette::rgbStops() const
{
    // Rounding happens only here; groundStops() keeps full precision.
    const GroundStops stops = groundStops();
    return {roundedTriple(stops.topLeft), roundedTriple(stops.middle), roundedTriple(stops.bottomRight)};
}
