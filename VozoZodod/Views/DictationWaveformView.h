#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The live dictation card's waveform: one rounded bar per level, 4 px wide,
// 3 px apart, max(level × 28, 5) px high, centred in a 28 px band. A new set
// of levels only repaints (the view model sends them up to 25 times a
// second); the layout is asked again only when the number of bars changes.
// GUI thread only.
class DictationWaveformView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int bandHeight = 28;
    static constexpr int barWidth = 4;
    static constexpr int barSpacing = 3;
    static constexpr int minimumBarHeight = 5;

    explicit DictationWaveformView(QWidget *parent = nullptr);

    void setBars(const QList<float> &bars);
    void setBarColor(const QColor &color);
    const QList<float> &bars() const { return m_bars; }
    QColor barColor() const { return m_color; }

    // The drawn height of a level; NaN and values outside 0…1 are clamped.
    static double barHeight(double level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<float> m_bars;
    QColor m_color;
};
