#pragma once

#include <QString>
#include <QStringList>

// The one place that knows where the suite keeps its files on this desktop.
// Every function reads the environment afresh, so tests can point
// XDG_DATA_HOME / XDG_CONFIG_HOME at a temporary folder.
namespace ZidiPaths {

// $XDG_DATA_HOME, else ~/.local/share (the "Application Support" folder).
QString applicationSupportDirectory();
// applicationSupportDirectory()/ZezuvadEd
QString suiteDirectory();
// suiteDirectory()/<appName>
QString appDirectory(const QString &appName);
// The system's data folders: the absolute entries of $XDG_DATA_DIRS, else
// /usr/local/share and /usr/share (applicationSupportDirectory() comes
// before them all).
QStringList dataDirectories();
// $XDG_CONFIG_HOME, else ~/.config
QString configHomeDirectory();
// configHomeDirectory()/ZezuvadEd: where the settings store lives.
QString suiteConfigDirectory();
// $XDG_STATE_HOME, else ~/.local/state: files that outlive a logout and a
// reboot but are not the user's documents.
QString stateHomeDirectory();
// The user's private folder for files that need not outlive the session:
// $XDG_RUNTIME_DIR as Qt finds it safe, else $XDG_CACHE_HOME (~/.cache).
// Never empty.
QString runtimeDirectory();

// Creates the folder and its missing parents; folders this creates are 0700
// (they hold dictated text, logs and tokens). True when it exists afterwards.
bool ensureDirectory(const QString &path);

} // namespace ZidiPaths
