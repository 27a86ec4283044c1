/*
 * Measures, lays out and hit-tests a button of one symbol and one line of text, leaving padding,
 * radius, colour and face to subclasses. The size hints, displayedText() and paintLabel() build on
 * the same symbol side, gap and padding, so a change to one of these measures must reach them all.
 * Painting is started by the subclass, whose paintEvent() calls paintLabel() and paintFocusRing()
 * on top of its face. Showing, hiding and a new symbol switch the repaint ticker.
 */
#include "ZidiShapedButton.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSpinnerClock.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal s_symbolSpacing = 5;

} // namespace

ZidiShapedButton::ZidiShapedButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void ZidiShapedButton::setSymbol(const QString &symbolName)
{
    if (m_symbol == symbolName)
        return;
    m_symbol = symbolName;
    // A spinner set on a hidden button does not tick yet; showEvent() starts it.
    m_spinnerTicker.setRunning(isVisible() && ZidiSpinnerClock::isSpinner(m_symbol));
    updateGeometry();
    update();
}

void ZidiShapedButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    m_spinnerTicker.setRunning(ZidiSpinnerClock::isSpinner(m_symbol));
}

void ZidiShapedButton::hideEvent(QHideEvent *event)
{
    m_spinnerTicker.setRunning(false);
    QAbstractButton::hideEvent(event);
}

qreal ZidiShapedButton::symbolSide() const
{
    // The symbol is a square as high as the font's ascent, rounded up: 12.3 gives 13 px.
    return m_symbol.isEmpty() ? 0.0 : std::ceil(QFontMetricsF(font()).ascent());
}

qreal ZidiShapedButton::contentWidth() const
{
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(text());
    // The gap counts only between a symbol and a text; a symbol alone adds just its side.
    if (!m_symbol.isEmpty())
        width += symbolSide() + (text().isEmpty() ? 0 : s_symbolSpacing);
    return width;
}

QSize ZidiShapedButton::sizeHint() const
{
    const QMarginsF pad = padding();
    const QFontMetricsF metrics(font());
    const qreal height = std::max(metrics.height(), symbolSide());
    // Rounded up, because a lost fraction would make displayedText() elide a text that should fit:
    // 50.2 px of content with 28 px of padding needs 79 px, not 78.
    return QSize(static_cast<int>(std::ceil(contentWidth() + pad.left() + pad.right())),
                 static_cast<int>(std::ceil(height + pad.top() + pad.bottom())));
}

QSize ZidiShapedButton::minimumSizeHint() const
{
    // Narrow enough for the symbol and an ellipsis; the text elides below its width.
    const QMarginsF pad = padding();
    const QFontMetricsF metrics(font());
    qreal width = pad.left() + pad.right();
    if (!m_symbol.isEmpty())
        width += symbolSide();
    if (!text().isEmpty())
        width += (m_symbol.isEmpty() ? 0 : s_symbolSpacing) + metrics.horizontalAdvance(QStringLiteral("…"));
    return QSize(static_cast<int>(std::ceil(width)), sizeHint().height());
}

QString ZidiShapedButton::displayedText() const
{
    // What is left for the text after padding, symbol and gap: a width of 100 with 14 px of
    // padding on each side and a 13 px symbol leaves 100 - 28 - 13 - 5 = 54 px. Below zero it is
    // clamped, and the text gets no room.
    const QMarginsF pad = padding();
    qreal available = width() - pad.left() - pad.right();
    if (!m_symbol.isEmpty())
        available -= symbolSide() + s_symbolSpacing;
    const QFontMetricsF metrics(font());
    return metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, available));
}

void ZidiShapedButton::paintLabel(QPainter &painter, const QRectF &face)
{
    const QMarginsF pad = padding();
    const QRectF inner = face.marginsRemoved(pad);
    const QString shown = displayedText();
    const QFontMetricsF metrics(font());
    // The width of symbol, gap and elided text together, held to the inner width. With 100 px
    // inside, a 13 px symbol and 40 px of text it is 58, so the group starts 21 px in.
    const qreal used = std::min(inner.width(), (m_symbol.isEmpty() ? 0.0 : symbolSide() + (shown.isEmpty() ? 0 : s_symbolSpacing))
                                                   + metrics.horizontalAdvance(shown));
    // Centred as a group; mirrored for right-to-left languages.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal x = inner.left() + (inner.width() - used) / 2;
    const QColor color = foreground();
    painter.setFont(font());
    if (!m_symbol.isEmpty()) {
        const qreal side = symbolSide();
        const qreal symbolX = rtl ? x + used - side : x;
        const QRectF symbolRect(symbolX, inner.center().y() - side / 2, side, side);
        if (ZidiSpinnerClock::isSpinner(m_symbol))
            ZidiSpinnerClock::paint(painter, symbolRect, color);
        else
            ZidiSymbolIcon::paint(painter, symbolRect, m_symbol, color);
        // Left to right, the text starts after the symbol. Right to left, the symbol stands at the
        // group's right end and the text keeps the group's left edge, so x stays.
        if (!rtl)
            x += side + s_symbolSpacing;
    }
    painter.setPen(color);
    // The clamp covers a face too narrow for even the symbol and its gap.
    const QRectF textRect(x, inner.top(), std::max(0.0, used - (m_symbol.isEmpty() ? 0 : symbolSide() + s_symbolSpacing)),
                          inner.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown);
}

bool ZidiShapedButton::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel, (0.5, 0.5) for the pixel at (0, 0), against the rounded
    // shape, so a click in a cut-off corner misses the button.
    return ZidiGlassShape::path(QRectF(rect()), cornerRadius()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ZidiShapedButton::paintFocusRing(QPainter &painter, const QRectF &face)
{
    if (!hasFocus())
        return;
    ZidiGlassShape::strokeInside(painter, face, cornerRadius(), zidiQColor(ZidiGlassTokens::accentCyan), 1.5);
}
