#pragma once

#include <QtGlobal>

class QLineEdit;

// Dresses a line edit in glass: no frame of its own, regular 12.5 px text in
// the primary text colour, padded by the given amounts, on surface2 in a
// rounded shape of `cornerRadius` with a subtle 1-pixel border inside the
// edge. The field keeps the dress for its lifetime. GUI thread only.
void zidiGlassInputField(QLineEdit *field, qreal cornerRadius, qreal horizontalPadding, qreal verticalPadding);
