#pragma once

#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QColor>
#include <QRectF>
#include <QStringView>

#include <optional>

class QPainter;
class QWidget;

// The one turning of every "working" spinner of the suite's views: the
// symbol "progress.spinner" drawn at an angle that follows a monotonic clock
// (one turn a second), so all spinners on screen turn together. The clock is
// ZidiTimerSource::system() unless a test sets its own; a frozen angle keeps
// reference pictures stable. GUI thread only.
namespace ZidiSpinnerClock {

inline constexpr QStringView symbolName = u"progress.spinner"; // symbol

// Whether a ZidiSymbolIcon name is the spinner.
bool isSpinner(QStringView symbol);

// The current angle in degrees, [0, 360).
qreal angle();

// Paints the spinner symbol in `rect`, turned by angle().
void paint(QPainter &painter, const QRectF &rect, const QColor &color);

// Tests: the clock the angle and the repaints follow (nullptr: the system's),
// and an angle that stays put whatever the clock says (nullopt: turning).
void setTimerSource(ZidiTimerSource *source);
void freeze(std::optional<qreal> angle);

// Repaints a widget while its spinner is on screen. Owned by the widget;
// `setRunning(true)` while the spinner is shown, false otherwise.
class Ticker
{
public:
    explicit Ticker(QWidget *widget) : m_widget(widget) {}

    void setRunning(bool running);
    bool isRunning() const { return m_handle != nullptr; }

private:
    QWidget *m_widget;
    ZidiTimerHandle m_handle;
};

} // namespace ZidiSpinnerClock
