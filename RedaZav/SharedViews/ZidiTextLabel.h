#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// The one way to make a label of the suite's views: plain text (never rich
// text, so titles, summaries, paths and texts from users, servers, files,
// chat models and other apps show as they are), the given font and colour,
// no background. GUI thread only.
QLabel *zidiTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Changes the text colour of a label made above, or of any widget that
// draws text in its palette's window-text, text or button-text colour.
void zidiSetTextColor(QWidget *widget, const QColor &color);
// A label showing the symbol `symbolName` (ZidiSymbolIcon) `pixelSize` high in `color`.
QLabel *zidiSymbolLabel(const QString &symbolName, qreal pixelSize, const QColor &color, QWidget *parent = nullptr);
