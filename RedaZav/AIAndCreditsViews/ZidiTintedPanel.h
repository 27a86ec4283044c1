#pragma once

#include <QColor>
#include <QWidget>

// A plain surface of the credits views: `fill` in a continuous rounded
// rectangle of `cornerRadius`, with a 1 px border inside the edge in
// `border` (none when invalid). Holds whatever layout its owner gives it.
class ZidiTintedPanel : public QWidget
{
    Q_OBJECT

public:
    ZidiTintedPanel(const QColor &fill, const QColor &border, qreal cornerRadius, QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_cornerRadius;
};
