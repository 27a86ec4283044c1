#pragma once

#include <QString>

// Opening the application at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/vozozodod.desktop. Stateless; any thread.
namespace ZidiLaunchAtLogin {

// True when the autostart entry exists and is not switched off
// (Hidden=true or X-GNOME-Autostart-enabled=false).
bool isEnabled();

// Writes (true) or removes (false) the entry, atomically. True on success;
// false leaves the previous state in place. Removing an absent entry succeeds.
bool setEnabled(bool enabled);

// Where the entry lives.
QString autostartFilePath();

// The entry for `executable`, with Exec quoted as desktop entries require.
QByteArray desktopEntry(const QString &appName, const QString &executable);

// `argument` quoted for an Exec line (reserved characters escaped, '%'
// doubled, string escapes applied), so a path runs as exactly that program.
QString quotedExecArgument(const QString &argument);

} // namespace ZidiLaunchAtLogin
