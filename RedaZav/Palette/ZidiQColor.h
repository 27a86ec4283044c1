#pragma once

#include "RedaZav/Palette/ZidiRgba.h"

#include <QColor>

// For code in RedaZavGui and above: a palette colour as a QColor.
inline QColor zidiQColor(const ZidiRgba &color)
{
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}
