/*
 * Forwards each overload to the shared ZidiLocalizationStore. Overloads without a key pass an
 * empty one, and the two-argument form asks for the current language on every call.
 */
#include "ZidiText.h"

#include "RedaZav/Localization/ZidiLocalizationStore.h"

QString zidiText(const QString &en, const QString &tr, ZidiLanguage language)
{
    return ZidiLocalizationStore::shared().resolve(QString(), en, tr, language);
}

QString zidiText(const QString &en, const QString &tr)
{
    return ZidiLocalizationStore::shared().resolve(QString(), en, tr, ZidiLanguage::current());
}

QString zidiText(const QString &en, const QString &tr, const QString &key, ZidiLanguage language)
{
    return ZidiLocalizationStore::shared().resolve(key, en, tr, language);
}
