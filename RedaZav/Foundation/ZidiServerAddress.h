#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where the suite's servers are and whether two addresses are one server
// (which addresses may carry private data: ZidiUrlPolicy). Every function
// may be called from any thread; the resolver reads the environment and
// settings afresh each time.
namespace ZidiServerAddress {

// Scheme, host and port (with the scheme's default port filled in) equal.
bool isSameOrigin(const QUrl &a, const QUrl &b);

// `value` without the '/' at either end.
QString withoutSlashesAtEnds(const QString &value);

// The value trimmed of white space and then of every '/' at both ends;
// nothing when that leaves a blank.
std::optional<QString> cleanedBase(const QString &value);

// The first candidate that is not blank after cleanedBase(): `override`, the
// environment variable, the settings text under `settingsKey`; else
// `fallback` unchanged.
QString resolve(const std::optional<QString> &override, const QString &environmentVariable, const QString &settingsKey,
                const QString &fallback);

} // namespace ZidiServerAddress
