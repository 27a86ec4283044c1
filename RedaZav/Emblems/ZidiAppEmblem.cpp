/*
 * Paints the renderer's image into a fixed-size, see-through widget. The tint is applied on each
 * paint, so it uses the palette of that moment.
 */
#include "ZidiAppEmblem.h"

#include "RedaZav/Emblems/ZidiEmblemRenderer.h"

#include <QPainter>

#include <cmath>

// A size that is not finite or not above zero becomes 10.
ZidiAppEmblem::ZidiAppEmblem(ZidiAppIdentity app, qreal size, bool asTemplate, QWidget *parent)
    : QWidget(parent), m_app(app), m_size(std::isfinite(size) && size > 0 ? size : 10), m_asTemplate(asTemplate)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(m_size));
    setFixedSize(side, side);
}

QSize ZidiAppEmblem::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void ZidiAppEmblem::paintEvent(QPaintEvent *)
{
    const ZidiEmblemImage emblem = ZidiEmblemRenderer::image(m_app, m_size, 2, m_asTemplate);
    QImage picture = emblem.image;
    // The image's own flag decides about tinting, not m_asTemplate.
    if (emblem.isTemplate) {
        // Keep the shape's coverage, take the colour of the text around it.
        picture = picture.copy();
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), palette().color(QPalette::WindowText));
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres a fractional size in the rounded-up widget: 22.5 in 23 leaves 0.25 on each side.
    const QRectF target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    painter.drawImage(target, picture);
}
