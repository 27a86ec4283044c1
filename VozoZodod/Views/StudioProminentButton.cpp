/*
 * Paints a tinted button in layers: face, then label, then focus ring, so that the ring stays on
 * top. The tint affects only the face, while the padding affects the size.
 */
#include "VozoZodod/Views/StudioProminentButton.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

StudioProminentButton::StudioProminentButton(const QString &text, const QColor &tint, QWidget *parent)
    : ZidiShapedButton(text, parent), m_tint(tint)
{
    // The face colour depends on isDown(), so both press and release request a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void StudioProminentButton::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void StudioProminentButton::setPadding(const QMarginsF &padding)
{
    m_padding = padding;
    updateGeometry();
}

void StudioProminentButton::paintFace(QPainter &painter, const QRectF &face)
{
    // darker(125) divides the brightness by 1.25, so 250 becomes 200.
    ZidiGlassShape::fill(painter, face, cornerRadius(), isDown() ? m_tint.darker(125) : m_tint);
}

void StudioProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set before any drawing, so the face, label and ring all fade together.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF face(rect());
    paintFace(painter, face);
    paintLabel(painter, face);
    paintFocusRing(painter, face);
}
