#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

// A small turning arc that says "working"; it turns only while shown.
// GUI thread only.
class BusySpinner : public QWidget
{
    Q_OBJECT

public:
    BusySpinner(int side, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_side;
    QColor m_color;
    int m_angle = 0;
    QBasicTimer m_timer;
};
