/*
 * Turns the time of one clock into an angle and paints the spinner symbol at it. A Ticker only
 * asks its widget for repaints; the angle is read from the clock when the widget paints, so late
 * ticks make the motion coarser but do not slow it.
 */
#include "ZidiSpinnerClock.h"

#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

// About 30 frames a second: smooth at the spinners' 10 to 16 px.
constexpr double frameSeconds = 1.0 / 30;
constexpr double secondsPerTurn = 1.0;

ZidiTimerSource *s_source = nullptr;
std::optional<qreal> s_frozen;

ZidiTimerSource &source()
{
    return s_source ? *s_source : ZidiTimerSource::system();
}

} // namespace

namespace ZidiSpinnerClock {

bool isSpinner(QStringView symbol)
{
    return symbol == symbolName;
}

qreal angle()
{
    if (s_frozen)
        return *s_frozen;
    // Keeps the fraction of the current turn: 12.25 s gives 0.25, or 90 degrees.
    return std::fmod(source().monotonicSeconds() / secondsPerTurn, 1.0) * 360.0;
}

void paint(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.translate(rect.center());
    painter.rotate(angle());
    painter.translate(-rect.center());
    ZidiSymbolIcon::paint(painter, rect, symbolName, color);
    painter.restore();
}

void setTimerSource(ZidiTimerSource *timerSource)
{
    // angle() follows the new source at once, while a ticker already running stays scheduled on
    // the earlier one; set the source before spinners are shown.
    s_source = timerSource;
}

void freeze(std::optional<qreal> frozenAngle)
{
    s_frozen = frozenAngle;
}

void Ticker::setRunning(bool running)
{
    // Repeated calls with the same value keep the existing schedule.
    if (running == isRunning())
        return;
    if (!running) {
        m_handle.reset();
        return;
    }
    QWidget *widget = m_widget;
    m_handle = source().schedule(frameSeconds, widget, [widget] { widget->update(); }, true);
}

} // namespace ZidiSpinnerClock
