#pragma once

#include <QFont>

// Design sizes of the suite's views are logical pixels; these turn them into
// Qt fonts of the same pixel size, so a view measures the same on every
// screen; half sizes (12.5, 9.5) round up to whole pixels. GUI thread only.
namespace ZidiFont {

// The named text styles of the design.
enum class TextStyle {
    headline,    // 13, bold
    body,        // 13
    callout,     // 12
    subheadline, // 11
    caption,     // 10
    caption2,    // 10
};

// The system font at `pixelSize` and `weight`.
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The fixed-width system font at `pixelSize` and `weight`.
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A text style; `weight` replaces the style's own weight when given.
QFont style(TextStyle textStyle);
QFont style(TextStyle textStyle, QFont::Weight weight);
// The same style in the fixed-width font.
QFont monospacedStyle(TextStyle textStyle, QFont::Weight weight);

// The design size of a style.
qreal pixelSize(TextStyle textStyle);

} // namespace ZidiFont
