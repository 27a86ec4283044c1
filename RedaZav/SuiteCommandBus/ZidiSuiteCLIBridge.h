#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandEnvelope.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandResult.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A command run by the target app's own command-line tool.
struct ZidiSuiteCLIInvocation
{
    // Whose tool runs: the app that carries the kind out, not the envelope's target.
    ZidiSuiteApp targetApp;
    // The arguments after the tool's path.
    QStringList arguments;

    friend bool operator==(const ZidiSuiteCLIInvocation &, const ZidiSuiteCLIInvocation &) = default;
};

// Carries out commands that need no window through the sibling apps' tools:
// maps an envelope to an argument list, finds the tool, runs it under a
// watchdog and condenses its output into one line. No state; the search and
// mapping are safe from any thread; the runs block their thread for the
// life of the tool, so call them off the GUI thread. Tools get an argument
// list, never a shell.
namespace ZidiSuiteCLIBridge {

// The argument list of the envelope's kind, or nothing when the kind has no
// command-line form, its required text or process id is missing, or a text
// from the envelope would start with "-" (it would be read as an option).
std::optional<ZidiSuiteCLIInvocation> invocation(const ZidiSuiteCommandEnvelope &envelope);

// The kind's tool run, or nothing when there is no form or no tool.
std::optional<ZidiSuiteCommandResult> runCLI(const ZidiSuiteCommandEnvelope &envelope,
                                             const QStringList &extraSearchDirectories, double timeoutSeconds);
// The app's tool with the given arguments; exit 127 when there is no tool.
ZidiSuiteCommandResult runRawCLI(ZidiSuiteApp app, const QStringList &arguments,
                                 const QStringList &extraSearchDirectories, double timeoutSeconds);
// Runs the tool; a watchdog stops it after max(timeout, 1) seconds (NaN
// counts as 1), and the result then has exit code -1.
ZidiSuiteCommandResult runExecutable(const QString &executable, const QStringList &arguments,
                                     double timeoutSeconds);

// One English line about a tool run: a JSON object's "summary", "message" or
// "error", a JSON array's item count, else the first non-blank line of the
// error output (failed runs) or the output.
QString extractSummary(const QString &stdoutText, const QString &stderrText, const QString &binaryName,
                       int exitCode);

// "on", "off" or "toggle" for a toggle command's payload.
QString normalizeToggleAction(const std::optional<QString> &value);
// A file path and a query from a JSON object payload ("path"/"file",
// "sql"/"query"), "path::query", or the target name and the whole payload.
std::optional<std::pair<QString, QString>> parsePathAndSQL(const std::optional<QString> &payload,
                                                           const std::optional<QString> &targetName);

// "com.zezuvaded.suite.datachanged." + the app's raw value lowercased.
QString dataChangedNotificationName(ZidiSuiteApp app);
// Announces to the suite that the app's data changed.
bool postDataChanged(ZidiSuiteApp app);

} // namespace ZidiSuiteCLIBridge
