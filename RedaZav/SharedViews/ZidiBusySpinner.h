#pragma once

#include "RedaZav/SharedViews/ZidiSpinnerClock.h"

#include <QColor>
#include <QWidget>

// A small turning spinner that says "working" (ZidiSpinnerClock); it turns
// only while shown. GUI thread only.
class ZidiBusySpinner : public QWidget
{
    Q_OBJECT

public:
    ZidiBusySpinner(int side, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_side, m_side}; }
    bool isTurning() const { return m_ticker.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    QColor m_color;
    ZidiSpinnerClock::Ticker m_ticker{this};
};
