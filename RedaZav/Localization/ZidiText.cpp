// Placeholder until the language store lands: English and Turkish only.
#include "ZidiText.h"

QString zidiText(const QString &en, const QString &tr, ZidiLanguage language)
{
    return language == ZidiLanguage(ZidiLanguage::tr) && !tr.isEmpty() ? tr : en;
}

QString zidiText(const QString &en, const QString &tr)
{
    return zidiText(en, tr, ZidiLanguage::current());
}

QString zidiText(const QString &en, const QString &tr, const QString &, ZidiLanguage language)
{
    return zidiText(en, tr, language);
}

ZidiLanguage ZidiLanguage::current()
{
    return ZidiLanguage(en);
}
