/*
 * Draws a capsule-shaped label with an optional symbol before its text. The setters store the new
 * content and then ask for both a new layout and a repaint; sizeHint, minimumSizeHint and
 * paintEvent all take the symbol's size from symbolSide, so measuring and drawing agree.
 */
#include "ZidiCapsuleBadge.h"

#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kSymbolSpacing = 4;

} // namespace

ZidiCapsuleBadge::ZidiCapsuleBadge(const QString &text, const QFont &font, const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_look(look)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ZidiCapsuleBadge::setText(const QString &text)
{
    m_text = text;
    // The accessible name has to follow the text, or a screen reader would keep announcing the old
    // one.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ZidiCapsuleBadge::setSymbol(const QString &symbolName)
{
    m_symbol = symbolName;
    updateGeometry();
    update();
}

void ZidiCapsuleBadge::setLook(const Look &look)
{
    m_look = look;
    // Padding and symbol size belong to the look and feed sizeHint, so a repaint alone would leave
    // the old size in place.
    updateGeometry();
    update();
}

qreal ZidiCapsuleBadge::symbolSide() const
{
    if (m_symbol.isEmpty())
        return 0;
    // A look without a positive symbol size ties the symbol to the font's ascent, rounded up.
    return m_look.symbolSize > 0 ? m_look.symbolSize : std::ceil(QFontMetricsF(font()).ascent());
}

QSize ZidiCapsuleBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal symbol = symbolSide();
    const qreal width = metrics.horizontalAdvance(m_text) + (symbol > 0 ? symbol + kSymbolSpacing : 0)
        + m_look.padding.left() + m_look.padding.right();
    const qreal height = std::max(metrics.height(), symbol) + m_look.padding.top() + m_look.padding.bottom();
    // Rounding up keeps a fractional width from eliding the text: 82.2 becomes 83.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize ZidiCapsuleBadge::minimumSizeHint() const
{
    // Enough for an ellipsis, but never wider than the full hint, which matters for very short
    // texts.
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), int(std::ceil(symbolSide() + m_look.padding.left() + m_look.padding.right()
                                                    + QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"))))),
                 hint.height());
}

void ZidiCapsuleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    // A radius of half the height makes the ends semicircular.
    ZidiGlassShape::fill(painter, face, face.height() / 2, m_look.fill);
    const QRectF inner = face.marginsRemoved(m_look.padding);
    const QFontMetricsF metrics(font());
    const qreal symbol = symbolSide();
    // Stays at 0 when padding and symbol already take more than the width.
    const qreal textRoom = std::max(0.0, inner.width() - (symbol > 0 ? symbol + kSymbolSpacing : 0));
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, textRoom);
    const qreal used = (symbol > 0 ? symbol + kSymbolSpacing : 0) + metrics.horizontalAdvance(shown);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal x = inner.left() + (inner.width() - used) / 2;
    if (symbol > 0) {
        // Right to left, the symbol sits after the text: with x 10, used 60 and a symbol of 12 it
        // starts at 58 and the text stays at 10. Left to right, the symbol takes 10 and the text
        // moves to 26.
        const qreal symbolX = rtl ? x + used - symbol : x;
        ZidiSymbolIcon::paint(painter, QRectF(symbolX, inner.center().y() - symbol / 2, symbol, symbol), m_symbol,
                              m_look.text);
        if (!rtl)
            x += symbol + kSymbolSpacing;
    }
    painter.setFont(font());
    painter.setPen(m_look.text);
    painter.drawText(QRectF(x, inner.top(), used - (symbol > 0 ? symbol + kSymbolSpacing : 0) + 1, inner.height()),
                     Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown);
}
