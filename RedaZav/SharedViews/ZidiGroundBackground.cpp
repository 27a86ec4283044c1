/*
 * Paints a background in two passes over the same rectangle: a diagonal gradient of three palette
 * colours, then a white radial light on top. The static paint() works from its arguments alone,
 * and the paint event calls it with the widget's rectangle, palette and layout direction. Right to
 * left mirrors both layers.
 */
#include "ZidiGroundBackground.h"

#include "RedaZav/Palette/ZidiQColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

// In the painter's units, not shares of the rectangle, so the light keeps its size when the window
// grows.
constexpr qreal s_lightInnerRadius = 20;
constexpr qreal s_lightOuterRadius = 520;

} // namespace

ZidiGroundBackground::ZidiGroundBackground(ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent)
    , m_palette(palette)
{
    // Promises Qt that each paint covers the whole widget, so Qt does not erase it first; the
    // ground fill in paint() has to keep that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Hides QWidget::setPalette(): this one changes the ground's colours and leaves the widget's Qt
// palette alone.
void ZidiGroundBackground::setPalette(ZidiProductPalette palette)
{
    if (m_palette == palette)
        return;
    m_palette = palette;
    update();
}

void ZidiGroundBackground::paint(QPainter &painter, const QRectF &rect, ZidiProductPalette palette,
                                 Qt::LayoutDirection direction)
{
    const bool rtl = direction == Qt::RightToLeft;
    const ZidiProductPalette::GroundStops stops = palette.groundStops();
    // In the rectangle's own unit square, as the design gives it, so the
    // colour bands run parallel to the other diagonal whatever the shape.
    QLinearGradient ground(rtl ? 1 : 0, 0, rtl ? 0 : 1, 1);
    ground.setCoordinateMode(QGradient::ObjectMode);
    ground.setColorAt(0, zidiQColor(stops.topLeft));
    ground.setColorAt(0.5, zidiQColor(stops.middle));
    ground.setColorAt(1, zidiQColor(stops.bottomRight));
    painter.fillRect(rect, ground);

    const QPointF corner = rtl ? rect.topRight() : rect.topLeft();
    QRadialGradient light(corner, s_lightOuterRadius);
    light.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.09f));
    // 20 / 520 is about 0.038: the light is even up to that stop and fades from there. Past the
    // outer radius the gradient keeps its last, clear colour.
    light.setColorAt(s_lightInnerRadius / s_lightOuterRadius, QColor::fromRgbF(1, 1, 1, 0.09f));
    light.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(rect, light);
}

void ZidiGroundBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_palette, layoutDirection());
}
