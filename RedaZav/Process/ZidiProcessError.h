#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// Why running a command-line tool did not give a usable result. The runner
// itself reports `Cancelled` and `LaunchFailed`; callers report
// `BinaryNotFound` when the locator found nothing and `NonZeroExit` when they
// treat a non-zero exit status as failure.
struct ZidiProcessError
{
    enum class Kind {
        BinaryNotFound,
        NonZeroExit,
        Cancelled,
        // The tool could not be started (missing or not executable, bad
        // working folder, out of resources).
        LaunchFailed,
    };

    Kind kind = Kind::Cancelled;
    // BinaryNotFound: the tool's name. LaunchFailed: the executable's path.
    QString name;
    // NonZeroExit: the exit status. LaunchFailed: the system error number.
    int code = 0;
    // NonZeroExit: what the tool wrote to standard error.
    QString stderrText;

    static ZidiProcessError binaryNotFound(const QString &toolName);
    static ZidiProcessError nonZeroExit(int exitCode, const QString &stderrText);
    static ZidiProcessError cancelled();
    static ZidiProcessError launchFailed(const QString &executable, int systemError);

    // The message for the user, in the current interface language.
    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const ZidiProcessError &, const ZidiProcessError &) = default;
};
