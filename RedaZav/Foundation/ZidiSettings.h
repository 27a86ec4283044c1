#pragma once

#include <QSettings>

#include <memory>

// The settings store of the running application (the platform's "user
// defaults"): one INI file, $XDG_CONFIG_HOME/ZezuvadEd/<domain>.ini, keys named
// as the suite names them ("com.zezuvaded.preferredLanguage").
//
// QSettings objects are cheap and share one parsed file per path inside the
// process, so callers open one where they need it, from any thread.
namespace ZidiSettings {

std::unique_ptr<QSettings> open();
// The INI file open() uses; computing it creates nothing.
QString filePath();

// The settings domain; "VozoZodod" unless changed (tools and tests).
QString domain();
void setDomain(const QString &domain);

} // namespace ZidiSettings
