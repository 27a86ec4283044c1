/*
 * Paints a rounded track and, over it, a gradient fill whose width fillWidth() works out from the
 * stored fraction at each paint, so a resize needs no extra bookkeeping.
 */
#include "ZidiProgressTrack.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

ZidiProgressTrack::ZidiProgressTrack(const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(look.height)));
}

qreal ZidiProgressTrack::fillWidth(double fraction, qreal width, qreal minimumFill)
{
    // Written as a negation so that a NaN width also ends here.
    if (!(width > 0))
        return 0;
    const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (shown <= 0)
        return 0;
    // The outer min comes last so the track wins over the minimum: with a minimum of 6, 0.01 of
    // 200 pixels gives 6, but in a track 3 wide it gives 3.
    return std::min(width, std::max(minimumFill, shown * width));
}

void ZidiProgressTrack::setFraction(double fraction)
{
    m_fraction = fraction;
    update();
}

void ZidiProgressTrack::setLook(const Look &look)
{
    m_look = look;
    setFixedHeight(int(std::ceil(look.height)));
    update();
}

QSize ZidiProgressTrack::sizeHint() const
{
    return QSize(120, int(std::ceil(m_look.height)));
}

void ZidiProgressTrack::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QColor trackColor(Qt::white);
    trackColor.setAlphaF(float(m_look.trackOpacity));
    ZidiGlassShape::fill(painter, track, track.height() / 2, trackColor);
    const qreal filled = currentFillWidth();
    if (filled <= 0)
        return;
    QRectF fill(track.topLeft(), QSizeF(filled, track.height()));
    if (layoutDirection() == Qt::RightToLeft)
        fill.moveRight(track.right());
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    // The gradient runs left to right in both directions, so right-to-left swaps the colours to
    // keep fillStart at the leading edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    gradient.setColorAt(0, rtl ? m_look.fillEnd : m_look.fillStart);
    gradient.setColorAt(1, rtl ? m_look.fillStart : m_look.fillEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(ZidiGlassShape::capsule(fill));
}
