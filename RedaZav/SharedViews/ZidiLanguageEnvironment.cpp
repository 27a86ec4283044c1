/*
 * Hands a language's locale and writing direction to a widget; Qt passes both on to children that
 * have not set their own.
 */
#include "ZidiLanguageEnvironment.h"

#include <QWidget>

Qt::LayoutDirection zidiLayoutDirection(ZidiLanguage language)
{
    return language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight;
}

void zidiLocaleEnvironment(QWidget *widget, ZidiLanguage language)
{
    widget->setLocale(language.locale());
}

void zidiContentLayoutDirection(QWidget *widget, ZidiLanguage language)
{
    widget->setLayoutDirection(zidiLayoutDirection(language));
}
