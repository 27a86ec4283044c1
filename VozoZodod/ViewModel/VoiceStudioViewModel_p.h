#pragma once

// What the two halves of the view model share inside their files.

#include <QFuture>
#include <QObject>

#include <memory>
#include <utility>

namespace VoiceStudioViewModelDetail {

// Runs `done` on the context's thread with the future's result, or with
// `fallback` when the future ends without one, so no step waits forever on a
// producer that went away.
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject *context, T fallback, Done done)
{
    auto shared = std::make_shared<Done>(std::move(done));
    future.then(context, [shared](const T &value) { (*shared)(value); })
        .onCanceled(context, [shared, fallback] { (*shared)(fallback); });
}

} // namespace VoiceStudioViewModelDetail
