/*
 * Puts a pictogram and a plain text in one row and keeps both in one colour. The constructor sets
 * the font before it calls setColor, because the icon is measured from that font.
 */
#include "VozoZodod/Views/SymbolLabel.h"

#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

SymbolLabel::SymbolLabel(const QString &symbolName, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_symbolName(symbolName), m_color(color), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(font);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    setColor(color);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

void SymbolLabel::setColor(const QColor &color)
{
    m_color = color;
    zidiSetTextColor(m_text, color);
    updateIcon();
}

// Rounds the font's height up, so 16.3 gives a 17-pixel square. The pixel ratio is read at the
// call, and the picture stays as it is until the next setColor.
void SymbolLabel::updateIcon()
{
    const int side = static_cast<int>(std::ceil(QFontMetricsF(m_text->font()).height()));
    m_icon->setPixmap(ZidiSymbolIcon::pixmap(m_symbolName, side, m_color, devicePixelRatioF()));
    m_icon->setFixedSize(side, side);
}
