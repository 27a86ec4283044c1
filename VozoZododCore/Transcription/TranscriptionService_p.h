#pragma once

#include "VozoZododCore/Transcription/TranscriptionService.h"

class QObject;

namespace TranscriptionServicePrivate {

// Chat completions through the suite's AI client, whose network session
// lives with `context`.
TranscriptionService::ChatCompletion defaultChatCompletion(QObject *context);

} // namespace TranscriptionServicePrivate
