#pragma once

#include <QString>

// This user's processes as /proc shows them. Safe from any thread.
namespace ZidiUserProcesses {

// True when one of this user's processes has `name` (ignoring case) as the
// base name of its executable, or, when the executable cannot be read, as
// its command name. `procRoot` is the /proc folder (other roots for tests).
bool anyNamed(const QString &name, const QString &procRoot = QStringLiteral("/proc"));

} // namespace ZidiUserProcesses
