#pragma once

#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QWidget>

// A window's ground: the palette's three ground colours as a gradient from
// the top-leading to the bottom-trailing corner, under a soft white light in
// the top-leading corner (9 % out to radius 20, fading to clear at 520).
// Fills whatever it is given; put the window's content on top of it (as
// children or in its layout). GUI thread only.
class ZidiGroundBackground : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiGroundBackground(ZidiProductPalette palette, QWidget *parent = nullptr);

    ZidiProductPalette palette() const { return m_palette; }
    void setPalette(ZidiProductPalette palette);

    // The ground, for views that paint it themselves.
    static void paint(QPainter &painter, const QRectF &rect, ZidiProductPalette palette,
                      Qt::LayoutDirection direction = Qt::LeftToRight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZidiProductPalette m_palette;
};
