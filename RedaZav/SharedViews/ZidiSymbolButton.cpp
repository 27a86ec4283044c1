/*
 * Shows one symbol across a fixed square, its side rounded up to whole pixels (13.5 becomes 14).
 * The pressed and disabled looks are painter opacities, which ZidiSymbolIcon::paint() multiplies
 * with the colour's own; disabled wins over held down.
 */
#include "ZidiSymbolButton.h"

#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>

#include <cmath>

ZidiSymbolButton::ZidiSymbolButton(const QString &symbolName, qreal side, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbolName)
    , m_color(color)
{
    const int pixels = static_cast<int>(std::ceil(side));
    setFixedSize(pixels, pixels);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ZidiSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.35);
    ZidiSymbolIcon::paint(painter, QRectF(rect()), m_symbol, m_color);
}
