#include "ZidiProductPalette.h"

#include <cmath>

namespace {

struct PaletteRow
{
    const char16_t *name;
    std::uint32_t accent;
    std::uint32_t topLeft;
    std::uint32_t middle;
    std::uint32_t bottomRight;
};

constexpr PaletteRow s_rows[ZidiProductPalette::count] = {
    {u"deepViolet", 0xA98BFF, 0x462A7D, 0x311F59, 0x1D133B},
    {u"deepCrimson", 0xFF6B9D, 0x7A2248, 0x4A1634, 0x240D1D},
    {u"deepAmber", 0xFFA95C, 0x783C1E, 0x4A2515, 0x24130C},
    {u"deepEmerald", 0x47E6C1, 0x156256, 0x103F3D, 0x0B2124},
    {u"deepCobalt", 0x5CC4FF, 0x1D4E89, 0x16335E, 0x0D1C38},
    {u"deepIndigo", 0x7CA4FF, 0x24347A, 0x182356, 0x0D1433},
    {u"deepAbyss", 0x66D9EF, 0x1F4A5C, 0x153445, 0x0C1F2B},
    {u"deepCoral", 0xF472D0, 0x6E1F63, 0x471645, 0x240B26},
    {u"deepCyan", 0x38E8FF, 0x0D5668, 0x0B3A4A, 0x07202B},
};

ZidiProductPalette::RgbTriple roundedTriple(std::uint32_t hex)
{
    const auto fraction = [hex](int shift) { return std::round(((hex >> shift) & 0xff) / 255.0 * 1000.0) / 1000.0; };
    return {fraction(16), fraction(8), fraction(0)};
}

} // namespace

QString ZidiProductPalette::rawValue() const
{
    return QString::fromUtf16(s_rows[m_code].name);
}

std::optional<ZidiProductPalette> ZidiProductPalette::fromRawValue(QStringView raw)
{
    for (int i = 0; i < count; ++i) {
        if (QStringView(s_rows[i].name) == raw)
            return ZidiProductPalette(static_cast<Code>(i));
    }
    return std::nullopt;
}

QList<ZidiProductPalette> ZidiProductPalette::allCases()
{
    QList<ZidiProductPalette> cases;
    for (int i = 0; i < count; ++i)
        cases.append(ZidiProductPalette(static_cast<Code>(i)));
    return cases;
}

ZidiRgba ZidiProductPalette::accentColor() const
{
    return ZidiRgba::fromHex(s_rows[m_code].accent);
}

ZidiProductPalette::GroundStops ZidiProductPalette::groundStops() const
{
    const PaletteRow &row = s_rows[m_code];
    return {ZidiRgba::fromHex(row.topLeft), ZidiRgba::fromHex(row.middle), ZidiRgba::fromHex(row.bottomRight)};
}

QList<ZidiProductPalette::RgbTriple> ZidiProductPalette::rgbStops() const
{
    const PaletteRow &row = s_rows[m_code];
    return {roundedTriple(row.topLeft), roundedTriple(row.middle), roundedTriple(row.bottomRight)};
}
