#pragma once

#include <QColor>
#include <QString>

// Small rules the dictation views draw the same way (the shared widgets of
// all tabs are in StudioWidgets, labels are zidiTextLabel). GUI thread only.
namespace StudioViewStyle {

// A waveform level as drawn: 0 for NaN, else clamped to 0…1.
double clampedLevel(double level);
// An input level in dB as shown: NaN is the -96 dB floor.
double shownLevelDb(double levelDb);

} // namespace StudioViewStyle
