#include "ZidiFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>

namespace {

void setSize(QFont &font, qreal pixelSize)
{
    // Qt's hinted glyphs come in whole pixels (a 12.5 request is drawn at 13
    // anyway), so halves round up here, where a view can measure them.
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(pixelSize + 0.5))));
}

// The family the desktop's fixed font resolves to when fontconfig marks it
// fixed pitch; otherwise a real fixed-pitch family. Some desktops map
// "monospace" to a family without fontconfig's spacing mark (Noto Sans Mono)
// or to a proportional one, and Qt then lays out command text as prose.
// Remembered per desktop family, since the lookup walks the font list.
QString fixedPitchFamily(const QFont &desktopFixed)
{
    static QString askedFamily;
    static QString family;
    if (!family.isEmpty() && askedFamily == desktopFixed.family())
        return family;
    askedFamily = desktopFixed.family();
    const QFontInfo resolved(desktopFixed);
    family = resolved.family();
    if (!resolved.fixedPitch()) {
        // DejaVu Sans Mono comes with the application's dependencies.
        QStringList candidates{QStringLiteral("DejaVu Sans Mono")};
        candidates += QFontDatabase::families();
        for (const QString &candidate : std::as_const(candidates)) {
            if (QFontDatabase::isFixedPitch(candidate) && QFontDatabase::isSmoothlyScalable(candidate)) {
                family = candidate;
                break;
            }
        }
    }
    return family;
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
    font.setFamily(fixedPitchFamily(font));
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
