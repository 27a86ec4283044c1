#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The live capture card's small level meter: one rounded bar per value for
// the first 16 values, 3 pixels wide with 2 between, max(value x 18, 4) pixels
// high in an 18-pixel band. Values outside 0...1 and NaN are clamped (NaN is
// silence). Repaints without relayout. GUI thread only.
class MeetingWaveformBars : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumBars = 16;

    explicit MeetingWaveformBars(const QColor &color, QWidget *parent = nullptr);

    void setValues(const QList<float> &values);
    // The height of the bar for `value`.
    static qreal barHeight(float value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QList<float> m_values;
};
