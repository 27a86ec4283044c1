#include "ZidiProcessResult.h"

// QString::fromUtf8 already replaces each invalid sequence with U+FFFD, and
// gives the same text as a strict decoder for valid input.
QString ZidiProcessResult::stdoutString() const
{
    return QString::fromUtf8(standardOutput);
}

QString ZidiProcessResult::stderrString() const
{
    return QString::fromUtf8(standardError);
}
