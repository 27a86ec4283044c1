#pragma once

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the dictation views draw the same way (the shared widgets of
// all tabs are in StudioWidgets). GUI thread only.
namespace StudioViewStyle {

// A label showing `text` literally (never as markup) in `font` and `color`.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// A colour as a style sheet writes it, alpha included.
QString cssColor(const QColor &color);

// A waveform level as drawn: 0 for NaN, else clamped to 0…1.
double clampedLevel(double level);
// An input level in dB as shown: NaN is the -96 dB floor.
double shownLevelDb(double levelDb);

} // namespace StudioViewStyle
