/*
 * Draws a row of level bars: the setters store levels and colour and schedule a repaint, and
 * paintEvent lays the bars out with the spacing sizeHint counted.
 */
#include "VozoZodod/Views/DictationWaveformView.h"

#include "VozoZodod/Views/StudioViewStyle.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

#include <algorithm>

DictationWaveformView::DictationWaveformView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DictationWaveformView::setBars(const QList<float> &bars)
{
    const bool countChanged = bars.size() != m_bars.size();
    m_bars = bars;
    // The size hint depends only on the bar count, so new levels at the same count need no
    // relayout.
    if (countChanged)
        updateGeometry();
    update();
}

void DictationWaveformView::setBarColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

double DictationWaveformView::barHeight(double level)
{
    return std::max(StudioViewStyle::clampedLevel(level) * bandHeight, double(minimumBarHeight));
}

QSize DictationWaveformView::sizeHint() const
{
    const int count = int(m_bars.size());
    // Gaps lie only between bars: three bars take three widths and two gaps. Without the zero
    // case, an empty list would give minus one gap.
    const int width = count == 0 ? 0 : count * barWidth + (count - 1) * barSpacing;
    return {width, bandHeight};
}

void DictationWaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double top = (height() - bandHeight) / 2.0;
    double x = 0;
    for (const float level : std::as_const(m_bars)) {
        const double h = barHeight(level);
        // Half the band's unused height goes above the bar, so it grows both ways from the middle.
        const QRectF bar(x, top + (bandHeight - h) / 2.0, barWidth, h);
        ZidiGlassShape::fill(painter, bar, 2, m_color);
        x += barWidth + barSpacing;
    }
}
