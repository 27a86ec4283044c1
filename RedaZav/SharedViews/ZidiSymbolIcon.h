#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

class QPainter;
class QRectF;

// The suite's pictograms, drawn for this project as SVG files in
// RedaZav/SharedViews/symbols/ and looked up by the symbol name the design
// uses ("checkmark.circle.fill"). Each file is a 24x24 view box painted in
// "currentColor", which becomes the colour asked for here; an unknown name
// draws nothing. To add one, drop "<name>.svg" into that folder; a test
// checks that every name passed to these functions as a literal has a file.
// GUI thread only.
namespace ZidiSymbolIcon {

bool contains(QStringView name);
// Every available name, sorted.
QStringList names();

// Draws the symbol into `rect` (kept square and centred) in `color`,
// including its opacity.
void paint(QPainter &painter, const QRectF &rect, QStringView name, const QColor &color);
// A square picture of `pixelSize` logical pixels at `devicePixelRatio`.
QPixmap pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);
// An icon that draws the symbol at any size; the disabled mode is drawn at
// 40 % of the colour's opacity.
QIcon icon(QStringView name, const QColor &color);

} // namespace ZidiSymbolIcon
