#include "VozoZodod/Views/ElidedLabel.h"

#include "RedaZav/SharedViews/ZidiDrawnLabelAccessibility.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Longer texts are measured by their start only: a label never shows more
// than a screen's width, and measuring megabytes would stall the redraw.
constexpr qsizetype s_measuredCharacters = 2000;

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ZidiDrawnLabelAccessibility::install();
}

void ElidedLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_textWidth = -1;
    setToolTip(text.size() > 300 ? text.left(300) + QChar(0x2026) : text);
    setAccessibleName(text.left(s_measuredCharacters));
    updateGeometry();
    update();
}

QString ElidedLabel::displayedText() const
{
    // Line breaks would make a second line the label has no room for.
    QString shown = m_text.left(s_measuredCharacters);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return fontMetrics().elidedText(shown, m_text.size() > s_measuredCharacters ? Qt::ElideRight : m_mode,
                                    std::max(width(), 0));
}

QSize ElidedLabel::sizeHint() const
{
    if (m_textWidth < 0)
        m_textWidth = fontMetrics().horizontalAdvance(m_text.left(s_measuredCharacters));
    return {m_textWidth, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 3, fontMetrics().height()};
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_textWidth = -1;
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, displayedText());
}
