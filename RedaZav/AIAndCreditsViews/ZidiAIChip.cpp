/*
 * Measures and paints one capsule label. paint takes its rectangle from size, and both use
 * chipFont, so a layout that reserves size(text) at topLeft holds the whole capsule with its text
 * centred.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIChip.h"

#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QFontMetrics>
#include <QPainter>

namespace ZidiAIChip {

namespace {
constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 2;
QFont chipFont() { return ZidiFont::system(10, QFont::Medium); }
} // namespace

QSize size(const QString &text)
{
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void paint(QPainter &painter, const QPointF &topLeft, const QString &text, const QColor &tint)
{
    const QRectF rect(topLeft, size(text));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint;
    // Scales the tint's own alpha, so a half-transparent tint fills at 0.5 * 0.14 = 0.07.
    fill.setAlphaF(tint.alphaF() * 0.14);
    painter.fillPath(ZidiGlassShape::capsule(rect), fill);
    painter.setFont(chipFont());
    painter.setPen(tint);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace ZidiAIChip
