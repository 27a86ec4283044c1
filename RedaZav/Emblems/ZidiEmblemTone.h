#pragma once

#include "RedaZav/Emblems/ZidiFlatPaint.h"

#include <QColor>

// The colours an emblem is drawn in, and the roles drawings paint through.
// In white glass every detail on a primary shape is erased through it; the
// flat tone paints the same detail pale or in the accent colour.
struct ZidiEmblemTone
{
    QColor primaryColor;
    QColor accentColor;
    bool isWhiteGlass = false;

    // White at 0.98 with a white accent at 0.72.
    static const ZidiEmblemTone &whiteGlass();
    static ZidiEmblemTone flatLight(const QColor &primary, const QColor &accent);

    ZidiFlatPaint primary() const;
    ZidiFlatPaint accent() const;
    ZidiFlatPaint mid() const;
    ZidiFlatPaint soft() const;
    ZidiFlatPaint stroke() const;
    // The colour with its alpha replaced (not multiplied) by `alpha`.
    ZidiFlatPaint primaryAlpha(qreal alpha) const;
    ZidiFlatPaint accentAlpha(qreal alpha) const;
    ZidiFlatPaint onPrimaryAccent() const;
    ZidiFlatPaint cutout(qreal alpha) const;
};
