#pragma once

#include "RedaZav/Palette/ZidiRgba.h"

// The colours every app of the suite draws its translucent "glass" surfaces,
// borders, texts and status marks in, over its ZidiProductPalette ground.
namespace ZidiGlassTokens {

inline constexpr ZidiRgba surface1 = ZidiRgba::white(0.06);
inline constexpr ZidiRgba surface2 = ZidiRgba::white(0.10);
inline constexpr ZidiRgba surface3 = ZidiRgba::white(0.16);
inline constexpr ZidiRgba borderSubtle = ZidiRgba::white(0.14);
inline constexpr ZidiRgba borderStrong = ZidiRgba::white(0.28);
inline constexpr ZidiRgba textPrimary = ZidiRgba::white(0.96);
inline constexpr ZidiRgba textSecondary = ZidiRgba::white(0.72);
inline constexpr ZidiRgba textMuted = ZidiRgba::white(0.50);
inline constexpr ZidiRgba success = ZidiRgba::fromHex(0x3EE6A8);
inline constexpr ZidiRgba warning = ZidiRgba::fromHex(0xFFB84D);
inline constexpr ZidiRgba danger = ZidiRgba::fromHex(0xFF647C);
inline constexpr ZidiRgba accentViolet = ZidiRgba::fromHex(0xA98BFF);
inline constexpr ZidiRgba accentCyan = ZidiRgba::fromHex(0x38E8FF);

} // namespace ZidiGlassTokens
