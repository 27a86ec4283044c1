#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Process/ZidiProcessCancellation.h"
#include "RedaZav/Process/ZidiProcessError.h"
#include "RedaZav/Process/ZidiProcessResult.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct ZidiProcessOptions
{
    static constexpr qsizetype defaultTailBytes = 32768;

    // The child's current folder; absent: the caller's.
    std::optional<QString> workingDirectory;
    // Variables set on top of the inherited environment; absent: inherit as is.
    std::optional<QMap<QString, QString>> environment;
    // Keep all of standard output instead of its tail. Standard error is
    // always cut to its tail.
    bool captureFullStdout = false;
    // How many trailing bytes of each stream are kept.
    qsizetype tailBytes = defaultTailBytes;
    std::shared_ptr<ZidiProcessCancellation> cancellation;
    // Receives output as it arrives, both streams alike, in pieces that are
    // whole UTF-8 text (a character split between two reads is joined; bytes
    // that are not UTF-8 are kept in the result but not passed here). Called on
    // the thread that runs the tool.
    std::function<void(const QString &text)> onOutput;
};

// Runs one command-line tool and waits for it. The tool gets the argument list
// as is (no shell ever sees it), standard input at end-of-file, and its own
// process group. run() blocks the calling thread until the tool and the pipes
// it held are done, so call it off the GUI thread.
namespace ZidiProcessRunner {

// A non-zero exit status is a result, not an error; the errors are Cancelled
// (the token was or became cancelled; the output is dropped) and LaunchFailed.
ZidiExpected<ZidiProcessResult, ZidiProcessError> run(const QString &executable,
                                                      const QStringList &arguments,
                                                      const ZidiProcessOptions &options = {});

} // namespace ZidiProcessRunner
