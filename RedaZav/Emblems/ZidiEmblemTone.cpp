/*
 * Maps the roles that drawings ask for to paints made from a tone's two colours. In white glass
 * the detail roles return erasing paints, because white on white would not show; a flat tone
 * returns ordinary colours for the same calls.
 */
#include "ZidiEmblemTone.h"

#include <algorithm>

namespace {
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}
} // namespace

const ZidiEmblemTone &ZidiEmblemTone::whiteGlass()
{
    static const ZidiEmblemTone tone{QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f), true};
    return tone;
}

ZidiEmblemTone ZidiEmblemTone::flatLight(const QColor &primary, const QColor &accent)
{
    return ZidiEmblemTone{primary, accent, false};
}

ZidiFlatPaint ZidiEmblemTone::primary() const
{
    return ZidiFlatPaint::ofColor(primaryColor);
}

ZidiFlatPaint ZidiEmblemTone::accent() const
{
    return ZidiFlatPaint::ofColor(accentColor);
}

ZidiFlatPaint ZidiEmblemTone::mid() const
{
    return primaryAlpha(0.46);
}

ZidiFlatPaint ZidiEmblemTone::soft() const
{
    return primaryAlpha(isWhiteGlass ? 0.16 : 0.11);
}

ZidiFlatPaint ZidiEmblemTone::stroke() const
{
    return primaryAlpha(isWhiteGlass ? 0.42 : 0.28);
}

ZidiFlatPaint ZidiEmblemTone::primaryAlpha(qreal alpha) const
{
    return ZidiFlatPaint::ofColor(withAlpha(primaryColor, alpha));
}

ZidiFlatPaint ZidiEmblemTone::accentAlpha(qreal alpha) const
{
    return ZidiFlatPaint::ofColor(withAlpha(accentColor, alpha));
}

ZidiFlatPaint ZidiEmblemTone::onPrimaryAccent() const
{
    // Meant for marks lying on a primary shape.
    return isWhiteGlass ? ZidiFlatPaint::ofCutout(0.86) : accent();
}

ZidiFlatPaint ZidiEmblemTone::cutout(qreal alpha) const
{
    // The strength is raised by 15 % and kept within 0.55 to 1: 0.4 gives 0.55, 0.7 gives 0.805
    // and 1.0 stays 1.
    if (isWhiteGlass)
        return ZidiFlatPaint::ofCutout(std::min(std::max(alpha * 1.15, 0.55), 1.0));
    return ZidiFlatPaint::ofColor(QColor::fromRgbF(238.0f / 255, 241.0f / 255, 247.0f / 255, float(alpha)));
}
