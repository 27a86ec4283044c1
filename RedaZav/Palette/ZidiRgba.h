#pragma once

#include <cstdint>

// An sRGB colour with straight (not premultiplied) opacity, each component
// from 0 to 1. Plain data, so the framework's core can name colours without
// a GUI module; views turn it into a QColor with QColor::fromRgbF().
struct ZidiRgba
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Red from bits 16-23, green 8-15, blue 0-7, each byte / 255; bits 24-31
    // are ignored.
    static constexpr ZidiRgba fromHex(std::uint32_t hex, double opacity = 1.0)
    {
        return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, opacity};
    }

    static constexpr ZidiRgba white(double opacity) { return {1.0, 1.0, 1.0, opacity}; }

    friend constexpr bool operator==(const ZidiRgba &, const ZidiRgba &) = default;
};
