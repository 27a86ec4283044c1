#include "ZidiFont.h"

#include <QApplication>
#include <QFontDatabase>

#include <cmath>

namespace {

void setSize(QFont &font, qreal pixelSize)
{
    // Qt's hinted glyphs come in whole pixels (a 12.5 request is drawn at 13
    // anyway), so halves round up here, where a view can measure them.
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(pixelSize + 0.5))));
}

} // namespace

namespace ZidiFont {

QFont system(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    setSize(font, pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospaced(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setSize(font, pixelSize);
    font.setWeight(weight);
    return font;
}

qreal pixelSize(TextStyle textStyle)
{
    switch (textStyle) {
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

QFont style(TextStyle textStyle)
{
    return style(textStyle, textStyle == TextStyle::headline ? QFont::Bold : QFont::Normal);
}

QFont style(TextStyle textStyle, QFont::Weight weight)
{
    return system(pixelSize(textStyle), weight);
}

QFont monospacedStyle(TextStyle textStyle, QFont::Weight weight)
{
    return monospaced(pixelSize(textStyle), weight);
}

} // namespace ZidiFont
