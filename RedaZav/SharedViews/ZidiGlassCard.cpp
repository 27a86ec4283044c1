/*
 * Paints a rounded glass surface behind a vertical layout whose margins keep the content off the
 * edge. The constructor that takes content delegates to the empty one, so both share one setup.
 */
#include "ZidiGlassCard.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

ZidiGlassCard::ZidiGlassCard(qreal padding, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_cornerRadius(cornerRadius)
    , m_layout(new QVBoxLayout(this))
{
    // Keeps Qt from filling the widget's rectangle first, so the corners outside the curve show
    // what lies behind the card.
    setAttribute(Qt::WA_TranslucentBackground);
    // Layout margins are whole pixels: a padding of 12.5 gives margins of 13, while padding()
    // still returns 12.5.
    const int margin = static_cast<int>(std::round(padding));
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(0);
}

ZidiGlassCard::ZidiGlassCard(qreal padding, qreal cornerRadius, QWidget *content, QWidget *parent)
    : ZidiGlassCard(padding, cornerRadius, parent)
{
    // Adding it to the layout makes the card the content's parent, which deletes it in the end.
    m_layout->addWidget(content);
}

void ZidiGlassCard::paintSurface(QPainter &painter, const QRectF &rect, qreal cornerRadius)
{
    ZidiGlassShape::fill(painter, rect, cornerRadius, zidiQColor(ZidiGlassTokens::surface1));
    ZidiGlassShape::strokeInside(painter, rect, cornerRadius, zidiQColor(ZidiGlassTokens::borderSubtle));
}

void ZidiGlassCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSurface(painter, QRectF(rect()), m_cornerRadius);
}
