#pragma once

#include <QColor>
#include <QWidget>

// A 5 px capsule bar of spend against a cap: the track across the whole
// width, the fill in `tint` for the clamped ratio (at least 4 px when above
// 0). A ratio that is not a number shows the track only.
class ZidiCompactProgressBar : public QWidget
{
    Q_OBJECT

public:
    ZidiCompactProgressBar(double ratio, const QColor &tint, QWidget *parent = nullptr);

    double ratio() const { return m_ratio; }
    QColor tint() const { return m_tint; }
    void setProgress(double ratio, const QColor &tint);
    // The fill's width for a bar `width` pixels wide.
    static double fillWidth(double ratio, double width);

    QSize sizeHint() const override { return {120, barHeight}; }

    static constexpr int barHeight = 5;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_ratio = 0;
    QColor m_tint;
};
