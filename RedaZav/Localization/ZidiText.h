#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// The one way user-visible text is produced: the call site gives English and
// Turkish; other languages come from language packs; custom overrides win.
// Safe to call from any thread.
QString zidiText(const QString &en, const QString &tr, ZidiLanguage language);
// Same, in ZidiLanguage::current().
QString zidiText(const QString &en, const QString &tr);
// With a stable key that packs and overrides may use instead of the English text.
QString zidiText(const QString &en, const QString &tr, const QString &key, ZidiLanguage language);
