/*
 * Reads whichever error the variant holds to detect cancellation and word the message.
 */
#include "VozoZododCore/Transcription/TranscriptionFailure.h"

bool TranscriptionFailure::isCancelled() const
{
    const auto *process = processError();
    // Null for the other alternatives, hence false.
    return process && process->kind == ZidiProcessError::Kind::Cancelled;
}

QString TranscriptionFailure::description() const
{
    return description(ZidiLanguage::current());
}

QString TranscriptionFailure::description(ZidiLanguage language) const
{
    // Any alternative added to the variant needs description(ZidiLanguage), or this stops
    // compiling.
    return std::visit([language](const auto &e) { return e.description(language); }, error);
}
