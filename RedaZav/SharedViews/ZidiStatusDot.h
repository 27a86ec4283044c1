#pragma once

#include <QColor>
#include <QWidget>

// A filled circle `side` pixels across in one colour: the small status
// light beside a headline (health, recording). GUI thread only.
class ZidiStatusDot final : public QWidget
{
    Q_OBJECT

public:
    ZidiStatusDot(int side, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
