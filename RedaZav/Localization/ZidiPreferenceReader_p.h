#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>
#include <QStringList>

// Where ZidiLanguage reads and writes the stored preference and the system's
// languages. Reads are on every drawing path, so they avoid re-opening the
// settings file: each thread keeps one reader on the settings file (Qt shares
// the parsed file between all readers in the process, so a write made
// anywhere in the process is seen at once); it looks at the file on disk at
// most every 100 ms and re-reads it when another program changed it. The
// system languages are re-resolved only when the locale variables change.
namespace ZidiPreferenceReader {

// The raw stored value; empty when missing.
QString storedPreference();
void storePreference(const QString &code);

QStringList systemPreferredLanguages();
ZidiLanguage systemResolvedLanguage();

} // namespace ZidiPreferenceReader
