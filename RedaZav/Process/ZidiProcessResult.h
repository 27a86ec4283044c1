#pragma once

#include <QByteArray>
#include <QString>

// What a tool left behind when it ended. The byte buffers hold the whole
// standard output when the caller asked for it, otherwise the last bytes of
// each stream (see ZidiProcessOptions::tailBytes); a kept tail may begin in
// the middle of a multi-byte character.
struct ZidiProcessResult
{
    // The exit status of a tool that exited, or the number of the signal that
    // ended it.
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    // UTF-8 text of the buffers; invalid sequences show as U+FFFD. Never fails.
    QString stdoutString() const;
    QString stderrString() const;
};
