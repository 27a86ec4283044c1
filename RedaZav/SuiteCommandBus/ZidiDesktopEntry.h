#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The parts of a desktop entry file that starting or naming an app needs:
// its keys and Exec line read by the Desktop Entry rules. Pure; safe from
// any thread.
namespace ZidiDesktopEntry {

// The value of `key` in the [Desktop Entry] group, unescaped (\s \n \t \r
// \\); nothing when the file, the group or the key is missing.
std::optional<QString> value(const QString &path, const QString &key);

// Every key of the [Desktop Entry] group with its value as value() gives
// it (the first one where a key repeats); empty when the file or the group
// is missing.
QHash<QString, QString> values(const QString &path);

// An Exec value split into the program and its arguments: quoting with
// double quotes (inside them \" \` \$ \\ stand for the character), field
// codes dropped, "%%" kept as "%". Nothing for broken quoting, an unknown
// field code, or a line with no program.
std::optional<QStringList> splitExec(const QString &exec);

// splitExec() of the file's Exec line.
std::optional<QStringList> execArguments(const QString &path);

} // namespace ZidiDesktopEntry
