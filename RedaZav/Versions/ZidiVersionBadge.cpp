#include "ZidiVersionBadge.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qreal s_horizontalInset = 7;
constexpr qreal s_verticalInset = 2.5;

QFont badgeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Design sizes are logical pixels.
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

ZidiVersionBadge::ZidiVersionBadge(const ZidiAppVersion &version, bool showBuild, QWidget *parent)
    : QWidget(parent)
    , m_version(version)
    , m_showBuild(showBuild)
{
    setFont(badgeFont());
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString ZidiVersionBadge::text() const
{
    return m_showBuild ? m_version.detailedDisplay() : m_version.tag();
}

QSize ZidiVersionBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * s_horizontalInset)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * s_verticalInset)));
}

void ZidiVersionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const qreal radius = bounds.height() / 2;

    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, zidiQColor(ZidiGlassTokens::surface2));

    // A 1-pixel line along the inside of the capsule.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(zidiQColor(ZidiGlassTokens::borderSubtle), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    painter.setPen(zidiQColor(ZidiGlassTokens::textSecondary));
    painter.setFont(font());
    painter.drawText(bounds.adjusted(s_horizontalInset, s_verticalInset, -s_horizontalInset, -s_verticalInset),
                     Qt::AlignCenter, text());
}
