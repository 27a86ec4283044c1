/*
 * Paints a white rounded button whose fill and size follow one number, the press progress between
 * 0 and 1. The pressed and released signals start an animation towards 1 or 0; its steps store the
 * progress and ask for a repaint, and paintEvent() derives opacity and scale from it. Label and
 * focus ring come from the base class and are drawn under the same transform as the face.
 */
#include "ZidiPrimaryButton.h"

#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int s_pressMilliseconds = 120;

} // namespace

ZidiPrimaryButton::ZidiPrimaryButton(const QString &text, QWidget *parent)
    : ZidiShapedButton(text, parent)
    , m_animation(new QVariantAnimation(this))
{
    setFont(ZidiFont::system(13, QFont::DemiBold));
    m_animation->setDuration(s_pressMilliseconds);
    // The design's ease-out curve.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation->setEasingCurve(easeOut);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pressProgress = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(0); });
}

void ZidiPrimaryButton::animateTo(qreal target)
{
    m_animation->stop();
    // Starting from the current progress lets a release halfway through the press turn back from
    // there without a jump.
    m_animation->setStartValue(m_pressProgress);
    m_animation->setEndValue(target);
    m_animation->start();
}

qreal ZidiPrimaryButton::fillOpacity() const
{
    // 0.96 at rest, 0.89 halfway, 0.82 fully pressed.
    return 0.96 - (0.96 - 0.82) * m_pressProgress;
}

qreal ZidiPrimaryButton::scale() const
{
    return 1.0 - 0.02 * m_pressProgress;
}

QColor ZidiPrimaryButton::foreground() const
{
    return QColor::fromRgbF(0, 0, 0, 0.9f);
}

void ZidiPrimaryButton::paintFace(QPainter &painter, const QRectF &face)
{
    ZidiGlassShape::fill(painter, face, cornerRadius(), QColor::fromRgbF(1, 1, 1, static_cast<float>(fillOpacity())));
}

void ZidiPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF face(rect());
    const qreal factor = scale();
    // The centre becomes the origin before scaling, so the face shrinks evenly towards its middle
    // and not towards the top-left corner: at 0.98, a 100 px wide face loses 1 px on each side.
    // Clicks are still tested against the unscaled shape.
    painter.translate(face.center());
    painter.scale(factor, factor);
    painter.translate(-face.center());
    if (!isEnabled())
        painter.setOpacity(0.5);
    paintFace(painter, face);
    paintLabel(painter, face);
    paintFocusRing(painter, face);
}
