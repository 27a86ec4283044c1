#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>
#include <QStringList>

// Where ZidiLanguage reads and writes the stored preference and the system's
// languages. Reads are on every drawing path, so they avoid re-opening the
// settings file: each thread keeps one reader on the settings file (Qt shares
// the parsed file between all readers in the process, so a write made
// anywhere in the process is seen at once) and re-syncs it only when the
// file changed on disk. The system languages are re-resolved only when the
// locale variables change.
namespace ZidiPreferenceReader {

// The raw stored value; empty when missing.
QString storedPreference();
void storePreference(const QString &code);

QStringList systemPreferredLanguages();
ZidiLanguage systemResolvedLanguage();

} // namespace ZidiPreferenceReader
