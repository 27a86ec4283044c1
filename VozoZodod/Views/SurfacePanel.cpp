/*
 * Fills the whole widget with one antialiased rounded shape; the corners outside it stay unpainted
 * and show what lies behind.
 */
#include "VozoZodod/Views/SurfacePanel.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

void SurfacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ZidiGlassShape::path(rect(), 8), zidiQColor(ZidiGlassTokens::surface1));
}
