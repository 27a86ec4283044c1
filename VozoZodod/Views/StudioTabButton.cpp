#include "VozoZodod/Views/StudioTabButton.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QFocusEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int horizontalPadding = 11;
// What the padding shrinks to before anything else gives way.
constexpr int narrowPadding = 6;
constexpr int verticalPadding = 7;
constexpr int iconSide = 13;
constexpr int iconSpacing = 5;
constexpr qreal radius = 9;

} // namespace

StudioTabButton::StudioTabButton(const QString &symbol, const QColor &accent, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_accent(accent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont StudioTabButton::labelFont() const
{
    return ZidiFont::system(12, isChecked() ? QFont::DemiBold : QFont::Medium);
}

QSize StudioTabButton::sizeHint() const
{
    // Measured in the wider, selected weight, so selecting never moves the row.
    const QFontMetrics metrics(ZidiFont::system(12, QFont::DemiBold));
    return {horizontalPadding * 2 + iconSide + iconSpacing + metrics.horizontalAdvance(text()) + 1,
            verticalPadding * 2 + std::max(iconSide, metrics.height())};
}

QSize StudioTabButton::minimumSizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // The selected title whole; another may end in "…" in the narrowest window.
    const QString kept = isChecked() ? text() : QStringLiteral("Dic…");
    return {narrowPadding * 2 + int(std::ceil(metrics.horizontalAdvance(kept))), sizeHint().height()};
}

StudioTabButton::Shown StudioTabButton::shown() const
{
    const QFontMetricsF metrics(labelFont());
    // Short of room the padding gives way first (down to 6), then the symbol;
    // the end of the title only where even the bare title does not fit.
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal roomWithSymbol = width() - 2 * narrowPadding - iconSide - iconSpacing;
    if (textWidth <= roomWithSymbol)
        return {true, text()};
    return {false, metrics.elidedText(text(), Qt::ElideRight, width() - 2 * narrowPadding)};
}

QString StudioTabButton::displayedText() const
{
    return shown().text;
}

bool StudioTabButton::drawsSymbol() const
{
    return shown().symbol;
}

void StudioTabButton::checkStateSet()
{
    // The selected weight is wider: the row makes room for it.
    updateGeometry();
    update();
}

void StudioTabButton::focusInEvent(QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // The window (or a menu) gives back the focus it had, ring or not.
        break;
    default:
        m_keyboardFocus = false;
        break;
    }
    QAbstractButton::focusInEvent(event);
}

void StudioTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    const bool selected = isChecked();
    QColor fill = m_accent;
    fill.setAlphaF(0.28f);
    QColor border = m_accent;
    border.setAlphaF(0.72f);
    ZidiGlassShape::fill(painter, face, radius, selected ? fill : zidiQColor(ZidiGlassTokens::surface1));
    ZidiGlassShape::strokeInside(painter, face, radius, selected ? border : zidiQColor(ZidiGlassTokens::borderSubtle));
    if (showsFocusRing())
        ZidiGlassShape::strokeInside(painter, face, radius, zidiQColor(ZidiGlassTokens::accentCyan), 1.5);

    const QColor foreground = selected ? QColor(Qt::white) : zidiQColor(ZidiGlassTokens::textSecondary);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const Shown drawn = shown();
    const qreal symbolPart = drawn.symbol ? iconSide + iconSpacing : 0;
    qreal x = (width() - symbolPart - metrics.horizontalAdvance(drawn.text)) / 2;
    if (drawn.symbol) {
        ZidiSymbolIcon::paint(painter, QRectF(x, (height() - iconSide) / 2.0, iconSide, iconSide), m_symbol, foreground);
        x += symbolPart;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, drawn.text);
}
