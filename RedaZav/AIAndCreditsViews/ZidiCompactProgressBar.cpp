/*
 * Paints a small bar: setProgress() stores ratio and tint and requests a repaint, and paintEvent()
 * turns the ratio into pixels through fillWidth(). The ratio is stored unclamped; limits apply at
 * drawing time.
 */
#include "ZidiCompactProgressBar.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

ZidiCompactProgressBar::ZidiCompactProgressBar(double ratio, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_ratio(ratio)
    , m_tint(tint)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZidiCompactProgressBar::setProgress(double ratio, const QColor &tint)
{
    // NaN never equals itself: compare the bits' meaning, not the values.
    const bool sameRatio = m_ratio == ratio || (std::isnan(m_ratio) && std::isnan(ratio));
    // update() is skipped for equal values; without the NaN case above, a repeated NaN would
    // request a repaint on each call.
    if (sameRatio && m_tint == tint)
        return;
    m_ratio = ratio;
    m_tint = tint;
    update();
}

double ZidiCompactProgressBar::fillWidth(double ratio, double width)
{
    if (!(ratio > 0)) // also NaN
        return 0;
    const double clamped = std::min(ratio, 1.0);
    // For a bar 120 px wide, 0.01 gives 1.2 and is raised to 4 so that small spend stays visible,
    // while 1.5 is clamped to 1 and fills all 120.
    return std::max(4.0, clamped * width);
}

void ZidiCompactProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = barHeight / 2.0;
    painter.setBrush(zidiQColor(ZidiGlassTokens::surface2));
    painter.drawRoundedRect(QRectF(0, 0, width(), barHeight), radius, radius);
    const double fill = fillWidth(m_ratio, width());
    if (fill > 0) {
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(0, 0, fill, barHeight), radius, radius);
    }
}
