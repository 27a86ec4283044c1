#pragma once

#include "VozoZododCore/Transcription/TranscriptionService.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

class QObject;

namespace TranscriptionServicePrivate {

// Runs `work` on the global pool; the future finishes there.
template <typename T, typename Work>
QFuture<T> runOnPool(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Chat completions through the suite's AI client, whose network session
// lives with `context`.
TranscriptionService::ChatCompletion defaultChatCompletion(QObject *context);

} // namespace TranscriptionServicePrivate
