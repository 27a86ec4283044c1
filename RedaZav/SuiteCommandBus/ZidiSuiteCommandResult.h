#pragma once

#include <QString>

// How a suite command travelled.
struct ZidiSuiteCommandTransport
{
    enum class Kind {
        // Ran as the target's command-line tool; binaryName is its file name.
        cli,
        // Command file plus notification to the running target.
        liveDaemonSilentIPC,
        // Command file written and the target started.
        guiLaunch,
        // Nothing was delivered.
        unavailable,
    };

    Kind kind = Kind::unavailable;
    QString binaryName;

    static ZidiSuiteCommandTransport cli(const QString &binaryName) { return {Kind::cli, binaryName}; }
    static ZidiSuiteCommandTransport liveDaemonSilentIPC() { return {Kind::liveDaemonSilentIPC, {}}; }
    static ZidiSuiteCommandTransport guiLaunch() { return {Kind::guiLaunch, {}}; }
    static ZidiSuiteCommandTransport unavailable() { return {Kind::unavailable, {}}; }

    friend bool operator==(const ZidiSuiteCommandTransport &, const ZidiSuiteCommandTransport &) = default;
};

// The outcome of every suite command, for the sender to show.
struct ZidiSuiteCommandResult
{
    // The command took effect; for a tool run, exit status 0.
    bool succeeded = false;
    // The tool's exit status; -1 when the run failed; 127 when there is no tool.
    int exitCode = 0;
    // The tool's output, trimmed at both ends.
    QString stdoutText;
    // Its error output, trimmed, or an error text.
    QString stderrText;
    ZidiSuiteCommandTransport transport;
    // One line for the user.
    QString summary;

    friend bool operator==(const ZidiSuiteCommandResult &, const ZidiSuiteCommandResult &) = default;
};
