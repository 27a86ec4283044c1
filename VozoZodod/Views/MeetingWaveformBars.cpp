/*
 * Draws a row of level bars in a strip of fixed height. setValues() trims and stores the numbers,
 * sizeHint() turns their count into a width and paintEvent() draws them left to right through
 * barHeight().
 */
#include "VozoZodod/Views/MeetingWaveformBars.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal s_barWidth = 3;
constexpr qreal s_barSpacing = 2;
constexpr qreal s_band = 18;
constexpr qreal s_floor = 4;

} // namespace

MeetingWaveformBars::MeetingWaveformBars(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MeetingWaveformBars::setValues(const QList<float> &values)
{
    const QList<float> shown = values.mid(0, maximumBars);
    // NaN differs from itself, so a list holding one counts as changed and is painted again.
    if (shown == m_values)
        return;
    // The width depends on the number of bars alone; new levels need no new layout.
    const bool countChanged = shown.size() != m_values.size();
    m_values = shown;
    if (countChanged)
        updateGeometry();
    update();
}

qreal MeetingWaveformBars::barHeight(float value)
{
    // NaN is caught first because clamp() would pass it through. 0.5 gives 9 pixels, while 0.1
    // gives 1.8 and is raised to 4.
    const double level = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    return std::max(level * s_band, s_floor);
}

QSize MeetingWaveformBars::sizeHint() const
{
    const auto count = static_cast<qreal>(m_values.size());
    // There is one gap fewer than bars: 16 bars take 16 × 3 + 15 × 2 = 78 pixels.
    const qreal width = count > 0 ? count * s_barWidth + (count - 1) * s_barSpacing : 0;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(s_band)};
}

void MeetingWaveformBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    qreal x = 0;
    for (const float value : std::as_const(m_values)) {
        const qreal barHeightNow = barHeight(value);
        painter.fillPath(ZidiGlassShape::path(QRectF(x, middle - barHeightNow / 2, s_barWidth, barHeightNow), 1.5),
                         m_color);
        x += s_barWidth + s_barSpacing;
    }
}
