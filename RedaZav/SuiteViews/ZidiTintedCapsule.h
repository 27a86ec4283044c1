#pragma once

#include "RedaZav/SharedViews/ZidiShapedButton.h"

#include <QColor>

// A capsule button in one tint: symbol and one line of text over the tint at
// `fillOpacity`, a 1-pixel inside border of the tint at `strokeOpacity`, the
// label in `foreground` (the tint unless set), optionally led by a 6-pixel
// dot in the tint. The chips of the quick-actions strip and the memory pill.
// GUI thread only.
class ZidiTintedCapsule : public ZidiShapedButton
{
    Q_OBJECT

public:
    struct Look
    {
        QColor tint;
        qreal fillOpacity = 0.14;
        qreal strokeOpacity = 0.32;
        // Invalid: the tint.
        QColor foreground;
        QMarginsF padding{10, 5, 10, 5};
        bool leadingDot = false;
    };

    ZidiTintedCapsule(const QString &text, const QString &symbolName, const Look &look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);

protected:
    QMarginsF padding() const override;
    qreal cornerRadius() const override { return height() / 2.0; }
    QColor foreground() const override;
    void paintFace(QPainter &painter, const QRectF &face) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
