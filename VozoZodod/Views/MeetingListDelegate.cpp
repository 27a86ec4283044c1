/*
 * Paints a meeting as a rounded card with two lines: the title, after a dot if the meeting is
 * live, then the date on the left and the duration on the right. The texts and the live flag come
 * from the index's roles, and nothing is kept between calls. sizeHint() and paint() work out the
 * same layout from shared constants and fonts, so a change to one needs the same change in the
 * other.
 */
#include "VozoZodod/Views/MeetingListDelegate.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

namespace {

using Style = ZidiFont::TextStyle;

// Between the card's edge and its content, on all four sides.
constexpr int s_padding = 9;
constexpr int s_lineSpacing = 4;
constexpr int s_dotSide = 7;
// Half the 6 pixels between rows, above and below each.
constexpr int s_rowGap = 3;
// A title is drawn from its start: a megabyte from a link is not measured whole.
constexpr qsizetype s_measuredCharacters = 500;

// Multiplies the alpha the colour already has: an opaque colour at 0.24 gets 0.24, a
// half-transparent one 0.12.
QColor withOpacity(QColor color, float opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

MeetingListDelegate::MeetingListDelegate(ZidiProductPalette palette, QObject *parent)
    : QStyledItemDelegate(parent), m_palette(palette)
{
}

// The index is ignored, so all rows are equally high. With line heights of 15 and 13 that is 6 +
// 18 + 15 + 4 + 13 = 56.
QSize MeetingListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int first = QFontMetrics(ZidiFont::style(Style::caption, QFont::DemiBold)).height();
    const int second = QFontMetrics(ZidiFont::style(Style::caption2)).height();
    return {option.rect.width(), 2 * s_rowGap + 2 * s_padding + first + s_lineSpacing + second};
}

void MeetingListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter is shared with the other rows; restore() at the end keeps pen, brush, font and
    // render hint from leaking into them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = zidiQColor(m_palette.accentColor());
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QRectF card = QRectF(option.rect).adjusted(0, s_rowGap, 0, -s_rowGap);
    painter->fillPath(ZidiGlassShape::path(card, 9),
                      selected ? withOpacity(accent, 0.24f) : zidiQColor(ZidiGlassTokens::surface1));
    ZidiGlassShape::strokeInside(*painter, card, 9,
                                 selected ? withOpacity(accent, 0.65f) : zidiQColor(ZidiGlassTokens::borderSubtle));
    // The focus ring lies 1 px further in, so its radius is 8 instead of 9 and its corners run
    // parallel to the card's.
    if (option.state.testFlag(QStyle::State_HasFocus))
        ZidiGlassShape::strokeInside(*painter, card.adjusted(1, 1, -1, -1), 8, withOpacity(Qt::white, 0.35f));

    const QRectF inner = card.adjusted(s_padding, s_padding, -s_padding, -s_padding);
    const QFont titleFont = ZidiFont::style(Style::caption, QFont::DemiBold);
    const QFont smallFont = ZidiFont::style(Style::caption2);
    const QFontMetricsF titleMetrics(titleFont);
    QRectF firstLine(inner.left(), inner.top(), inner.width(), titleMetrics.height());
    if (index.data(isLiveRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(zidiQColor(ZidiGlassTokens::danger));
        painter->drawEllipse(QRectF(firstLine.left(), firstLine.center().y() - s_dotSide / 2.0, s_dotSide, s_dotSide));
        // Moves the title 13 px to the right, 7 for the dot and 6 of gap, and narrows the width it
        // is elided to.
        firstLine.setLeft(firstLine.left() + s_dotSide + 6);
    }
    QString title = index.data(Qt::DisplayRole).toString().left(s_measuredCharacters);
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setFont(titleFont);
    painter->setPen(zidiQColor(ZidiGlassTokens::textPrimary));
    painter->drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(title, Qt::ElideRight, firstLine.width()));

    const QFontMetricsF smallMetrics(smallFont);
    // Starts from the inner edge and not from the first line's left, which the dot may have moved.
    const QRectF secondLine(inner.left(), firstLine.bottom() + s_lineSpacing, inner.width(), smallMetrics.height());
    const QString duration = index.data(durationTextRole).toString();
    const QFont durationFont = ZidiFont::monospacedStyle(Style::caption2, QFont::Normal);
    // The duration is drawn whole and the date gets what is left: with 200 px inside and a
    // duration of 40, the date is elided to 152.
    const qreal durationWidth = QFontMetricsF(durationFont).horizontalAdvance(duration);
    painter->setFont(durationFont);
    painter->setPen(accent);
    painter->drawText(secondLine, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, duration);
    painter->setFont(smallFont);
    painter->setPen(zidiQColor(ZidiGlassTokens::textMuted));
    const QRectF dateRect = secondLine.adjusted(0, 0, -(durationWidth + 8), 0);
    painter->drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      smallMetrics.elidedText(index.data(dateTextRole).toString(), Qt::ElideRight, dateRect.width()));
    painter->restore();
}
