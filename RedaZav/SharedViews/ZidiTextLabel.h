#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A label of the suite's views: plain text (never rich text, so texts from
// servers, files and other apps show as they are), the given font and
// colour, no background. GUI thread only.
QLabel *zidiTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Changes the colour of a label made above.
void zidiSetTextColor(QLabel *label, const QColor &color);
// A label showing the symbol `symbolName` (ZidiSymbolIcon) `pixelSize` high in `color`.
QLabel *zidiSymbolLabel(const QString &symbolName, qreal pixelSize, const QColor &color, QWidget *parent = nullptr);
