#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <Qt>

class QWidget;

// Right to left for Arabic, Persian and Hebrew, else left to right.
Qt::LayoutDirection zidiLayoutDirection(ZidiLanguage language);
// Gives `widget` and its children the language's locale (numbers, dates).
void zidiLocaleEnvironment(QWidget *widget, ZidiLanguage language);
// Gives `widget` and its children the language's writing direction.
void zidiContentLayoutDirection(QWidget *widget, ZidiLanguage language);
