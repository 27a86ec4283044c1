/*
 * Draws a button whose face, label and focus ring are painted in that order by one lambda. At full
 * opacity the lambda paints straight onto the widget; for a held or disabled button it paints into
 * an image, which is then blended onto the widget in one go. The active flag only picks the pair
 * of colours used for the face.
 */
#include "ZidiGlassButton.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QImage>
#include <QPainter>

ZidiGlassButton::ZidiGlassButton(const QString &text, QWidget *parent)
    : ZidiShapedButton(text, parent)
{
    setFont(ZidiFont::system(12.5, QFont::Medium));
    // The opacity depends on isDown(), so both signals must ask for a repaint; qOverload<>() picks
    // the update() that takes no arguments.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void ZidiGlassButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QColor ZidiGlassButton::foreground() const
{
    return zidiQColor(ZidiGlassTokens::textPrimary);
}

void ZidiGlassButton::paintFace(QPainter &painter, const QRectF &face)
{
    ZidiGlassShape::fill(painter, face, cornerRadius(),
                         zidiQColor(m_active ? ZidiGlassTokens::surface3 : ZidiGlassTokens::surface2));
    ZidiGlassShape::strokeInside(painter, face, cornerRadius(),
                                 zidiQColor(m_active ? ZidiGlassTokens::borderStrong : ZidiGlassTokens::borderSubtle));
}

void ZidiGlassButton::paintEvent(QPaintEvent *)
{
    // The factors multiply: an enabled button held down gets 0.78, a disabled one at rest 0.5.
    qreal opacity = isDown() ? 0.78 : 1.0;
    if (!isEnabled())
        opacity *= 0.5;
    const QRectF face(rect());
    const auto paintAll = [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintFace(painter, face);
        paintLabel(painter, face);
        paintFocusRing(painter, face);
    };
    QPainter painter(this);
    if (opacity >= 1.0) {
        paintAll(painter);
        return;
    }
    // The opacity applies to the finished button, not to each layer, so the
    // border over the fill fades as one.
    QImage layer(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    // The image is sized in physical pixels: at ratio 2, a 100 x 30 button gets 200 x 60. With the
    // ratio set, paintAll() can keep using logical coordinates and drawImage() covers 100 x 30
    // again.
    layer.setDevicePixelRatio(devicePixelRatio());
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the image is drawn below.
        QPainter layerPainter(&layer);
        paintAll(layerPainter);
    }
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
}
