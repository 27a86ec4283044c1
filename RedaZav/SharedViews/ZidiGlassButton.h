#pragma once

#include "RedaZav/SharedViews/ZidiShapedButton.h"

// The suite's secondary button: medium 12.5 px text in the primary text
// colour, padded 11 x 6, on a glass face of radius 8 (surface2 with a subtle
// border, or surface3 with a strong border while active, for on/off
// actions). The whole button is drawn at 78 % opacity while held down, at
// once, without animation. A caller's setFont() replaces the text font.
// GUI thread only.
class ZidiGlassButton : public ZidiShapedButton
{
    Q_OBJECT

public:
    explicit ZidiGlassButton(const QString &text = {}, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

protected:
    QMarginsF padding() const override { return {11, 6, 11, 6}; }
    qreal cornerRadius() const override { return 8; }
    QColor foreground() const override;
    void paintFace(QPainter &painter, const QRectF &face) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active = false;
};
