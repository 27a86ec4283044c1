/*
 * Paints a version text centred in a rounded capsule whose size follows from that text. text()
 * feeds the accessible name, the size hint and the painting, so the three agree.
 */
#include "ZidiVersionBadge.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>

#include <cmath>

namespace {

// Used by both sizeHint() and paintEvent(); if the two differed, the text would be clipped or sit
// in a loose capsule.
constexpr qreal s_horizontalInset = 7;
constexpr qreal s_verticalInset = 2.5;

} // namespace

ZidiVersionBadge::ZidiVersionBadge(const ZidiAppVersion &version, bool showBuild, QWidget *parent)
    : QWidget(parent)
    , m_version(version)
    , m_showBuild(showBuild)
{
    setFont(ZidiFont::monospaced(10, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted, not held by a label, so assistive tools learn it only from this name.
    setAccessibleName(text());
}

QString ZidiVersionBadge::text() const
{
    return m_showBuild ? m_version.detailedDisplay() : m_version.tag();
}

QSize ZidiVersionBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so that no fraction of a pixel is cut off: an advance of 42.3 plus 14 of inset
    // gives 57.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * s_horizontalInset)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * s_verticalInset)));
}

void ZidiVersionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // Half the height makes the ends full semicircles.
    const qreal radius = bounds.height() / 2;
    ZidiGlassShape::fill(painter, bounds, radius, zidiQColor(ZidiGlassTokens::surface2));
    ZidiGlassShape::strokeInside(painter, bounds, radius, zidiQColor(ZidiGlassTokens::borderSubtle));

    painter.setPen(zidiQColor(ZidiGlassTokens::textSecondary));
    painter.setFont(font());
    painter.drawText(bounds.adjusted(s_horizontalInset, s_verticalInset, -s_horizontalInset, -s_verticalInset),
                     Qt::AlignCenter, text());
}
