/*
 * Wraps plain text to a width, cuts it to a line limit and draws the result. displayedLines() does
 * the work for both heightForWidth() and paintEvent(), so at a given width the reserved height
 * matches the lines drawn. Nothing is cached: each call lays the text out again from the current
 * text and font. Setters therefore only need to request a new layout or a repaint.
 */
#include "VozoZodod/Views/StudioElidedText.h"

#include "RedaZav/SharedViews/ZidiDrawnLabelAccessibility.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Enough characters for a few lines of any width a window can have.
constexpr qsizetype laidOutPrefix = 4000;

} // namespace

StudioElidedText::StudioElidedText(int maximumLines, QWidget *parent)
    : QWidget(parent), m_maximumLines(std::max(1, maximumLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ZidiDrawnLabelAccessibility::install();
}

void StudioElidedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StudioElidedText::setTextColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QStringList StudioElidedText::displayedLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    QString shown = m_text.left(laidOutPrefix);
    // Line breaks of the text end a line; other control characters show as spaces.
    for (QChar &c : shown) {
        // Each replacement is one character for one, so positions in the layout and the length
        // compared below still match the original text.
        if (c == u'\n' || c == u'\r')
            c = QChar::LineSeparator;
        else if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> laid;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        laid.append(line);
        // One line beyond the limit is enough to prove a cut: with a limit of 2, the third line
        // ends the loop and only two are returned.
        if (laid.size() > m_maximumLines)
            break;
    }
    layout.endLayout();
    // The text is also cut when the laid-out prefix left some of it off, even if the prefix itself
    // fits.
    const bool cut = laid.size() > m_maximumLines || shown.size() < m_text.size();
    const int count = int(std::min<qsizetype>(laid.size(), m_maximumLines));
    const QFontMetricsF metrics(font());
    for (int i = 0; i < count; ++i) {
        const bool elide = i == count - 1 && cut;
        // The last line of a cut text runs on with the rest, so eliding ends it in "…".
        QString line = elide ? shown.mid(laid[i].textStart()) : shown.mid(laid[i].textStart(), laid[i].textLength());
        line.replace(QChar::LineSeparator, QLatin1Char(' '));
        line = line.trimmed();
        if (elide) {
            // elidedText() returns text that fits unchanged, so the mark is added by hand first;
            // the call after it shortens the line again if the mark made it too wide.
            if (metrics.horizontalAdvance(line) <= width)
                line += QStringLiteral("…");
            line = metrics.elidedText(line, Qt::ElideRight, width);
        }
        lines.append(line);
    }
    return lines;
}

QSize StudioElidedText::sizeHint() const
{
    // Rounded up: a width a fraction of a pixel short would break the last word.
    const QFontMetricsF metrics(font());
    // Only the first 200 characters are measured and the width stops at 480. An advance of 100.2
    // becomes 101 + 1 = 102.
    const int width = std::min(int(std::ceil(metrics.horizontalAdvance(m_text.left(200)))) + 1, 480);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize StudioElidedText::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the text freely, since it wraps and elides to whatever it
    // gets.
    return {0, QFontMetrics(font()).height()};
}

int StudioElidedText::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // Empty text or a width of zero yields no lines but still takes the height of one, so the row
    // does not collapse.
    const int lines = std::max<qsizetype>(1, displayedLines(width).size());
    return lines * metrics.lineSpacing();
}

void StudioElidedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    // drawText() places the baseline at y, so the first line starts one ascent down.
    int y = metrics.ascent();
    for (const QString &line : displayedLines(width())) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

void StudioElidedText::changeEvent(QEvent *event)
{
    // A new font changes the line height and the wrapping, so the size hints must be asked for
    // again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
