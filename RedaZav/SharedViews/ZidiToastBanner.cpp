/*
 * Shows a message beside a success or warning icon in a dark capsule over a soft shadow. The
 * shadow lies in the widget's own margins, so the widget is larger than the capsule; layout, size
 * hints and painting all take these margins from shadowMargins(). The width follows the longest
 * line up to a maximum, and the height follows from wrapping at that width. setMessage() renews
 * text, accessible name, icon and size together, and the constructor ends with it.
 */
#include "ZidiToastBanner.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

constexpr int s_shadowBlur = 12;
constexpr int s_shadowOffsetY = 4;
constexpr int s_iconSide = 14;

// A blurred copy of `mask`'s alpha: three box blurs in each direction come
// close to a Gaussian of the same radius.
QImage blurredAlpha(const QImage &mask, int radius)
{
    QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
    const int w = alpha.width(), h = alpha.height();
    // A radius of 12 gives 4, a window of 2 * 4 + 1 = 9 pixels. Three passes then spread the alpha
    // by 3 * 4 = 12 pixels, which is the room the margins leave. A radius below 3 still blurs by
    // one pixel to each side per pass.
    const int box = std::max(1, radius / 3);
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            line.assign(length, 0);
            for (int l = 0; l < lines; ++l) {
                // Steps along a row or down a column, so the loops below serve both directions.
                auto at = [&](int i) -> uchar & {
                    return horizontal ? alpha.scanLine(l)[i] : alpha.scanLine(i)[l];
                };
                // The line is copied first because the averages are written in place while the old
                // values are still needed.
                for (int i = 0; i < length; ++i)
                    line[i] = at(i);
                // The sum of the window around pixel 0; positions beyond the line count as zero.
                int sum = 0;
                for (int i = -box; i <= box; ++i)
                    sum += (i >= 0 && i < length) ? line[i] : 0;
                for (int i = 0; i < length; ++i) {
                    at(i) = static_cast<uchar>(sum / (2 * box + 1));
                    // Moves the window on by one pixel instead of adding it up anew, so the cost
                    // does not grow with its size. With a box of 4, going from pixel 10 to 11
                    // drops pixel 6 and adds pixel 15.
                    const int leaving = i - box, entering = i + box + 1;
                    sum += (entering < length ? line[entering] : 0) - (leaving >= 0 ? line[leaving] : 0);
                }
            }
        }
    }
    return alpha;
}

} // namespace

ZidiToastBanner::ZidiToastBanner(const QString &message, bool isError, QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QMargins shadow = shadowMargins();
    auto *row = new QHBoxLayout(this);
    // The banner's own sizeHint() and heightForWidth() rule its size.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    // The paddings 16 and 10 and the spacing 8 are counted again in chrome(); change them in both
    // places, or the text gets a different width than the size hints assume.
    row->setContentsMargins(shadow.left() + 16, shadow.top() + 10, shadow.right() + 16, shadow.bottom() + 10);
    row->setSpacing(8);
    m_icon->setFixedSize(s_iconSide, s_iconSide);
    m_icon->setTextFormat(Qt::PlainText);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(ZidiFont::style(ZidiFont::TextStyle::callout, QFont::Medium));
    QPalette colors = m_text->palette();
    colors.setColor(QPalette::WindowText, Qt::white);
    m_text->setPalette(colors);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setMessage(message, isError);
}

QMargins ZidiToastBanner::shadowMargins()
{
    // The shadow reaches 12 px around the capsule and lies 4 px lower, so it needs 8 px above, 16
    // below and 12 on each side.
    return {s_shadowBlur, s_shadowBlur - s_shadowOffsetY, s_shadowBlur, s_shadowBlur + s_shadowOffsetY};
}

void ZidiToastBanner::setMaximumTextWidth(int width)
{
    if (m_maximumTextWidth == width)
        return;
    m_maximumTextWidth = width;
    updateGeometry();
}

QSize ZidiToastBanner::chrome() const
{
    const QMargins shadow = shadowMargins();
    // All but the text: 12 + 12 + 32 + 14 + 8 = 78 px across and 8 + 16 + 20 = 44 px down.
    return {shadow.left() + shadow.right() + 2 * 16 + s_iconSide + 8, shadow.top() + shadow.bottom() + 2 * 10};
}

int ZidiToastBanner::heightForWidth(int width) const
{
    // A width of 278 leaves 278 - 78 = 200 px for wrapping; a width below the chrome still asks
    // for the height at 1 px. The icon sets the least height, 44 + 14 = 58.
    const int textWidth = std::max(1, width - chrome().width());
    return chrome().height() + std::max(s_iconSide, m_text->heightForWidth(textWidth));
}

QSize ZidiToastBanner::sizeHint() const
{
    const QFontMetrics metrics(m_text->font());
    int textWidth = 0;
    // Measures each line of the message by itself, since a newline breaks plain text. The extra
    // pixel keeps a line that just fits from wrapping.
    for (const QString &line : m_text->text().split(u'\n'))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line) + 1);
    textWidth = std::min(textWidth, m_maximumTextWidth);
    const int width = chrome().width() + textWidth;
    return {width, heightForWidth(width)};
}

QSize ZidiToastBanner::minimumSizeHint() const
{
    // 78 + 120 = 198 px, or less when the maximum text width is under 120.
    const int width = chrome().width() + std::min(m_maximumTextWidth, 120);
    return {width, heightForWidth(width)};
}

QString ZidiToastBanner::message() const
{
    return m_text->text();
}

void ZidiToastBanner::setMessage(const QString &message, bool isError)
{
    m_text->setText(message);
    m_isError = isError;
    setAccessibleName(message);
    updateIcon();
    updateGeometry();
    update();
}

void ZidiToastBanner::updateIcon()
{
    const QColor tint = zidiQColor(m_isError ? ZidiGlassTokens::warning : ZidiGlassTokens::success);
    const QString errorSymbol = QStringLiteral("exclamationmark.triangle.fill");
    const QString successSymbol = QStringLiteral("checkmark.circle.fill");
    m_icon->setPixmap(ZidiSymbolIcon::pixmap(m_isError ? errorSymbol : successSymbol, s_iconSide, tint,
                                             devicePixelRatioF()));
}

void ZidiToastBanner::paintEvent(QPaintEvent *)
{
    const QRectF capsule = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    // A widget no larger than its shadow margins has no capsule to paint.
    if (capsule.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // As large as the widget, not the capsule, so the blur has room to spread into the margins.
    // Only the alpha of this picture is used.
    QImage mask(size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.fillPath(ZidiGlassShape::capsule(capsule.translated(0, s_shadowOffsetY)), Qt::black);
    }
    const QImage shadow = blurredAlpha(mask, s_shadowBlur);
    painter.save();
    painter.setOpacity(0.35);
    QImage tinted(shadow.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::black);
    {
        QPainter tintPainter(&tinted);
        // Keeps the black fill only as far as the shadow's alpha: where that is 128 of 255, about
        // half-transparent black remains. This gives the alpha-only blur a colour to be drawn in.
        tintPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tintPainter.drawImage(0, 0, shadow);
    }
    painter.drawImage(0, 0, tinted);
    painter.restore();

    painter.fillPath(ZidiGlassShape::capsule(capsule), QColor::fromRgbF(0, 0, 0, 0.84f));
    // Half the height as radius makes the border follow the capsule's round ends.
    ZidiGlassShape::strokeInside(painter, capsule, capsule.height() / 2, zidiQColor(ZidiGlassTokens::borderSubtle));
}
