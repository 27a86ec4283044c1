#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <optional>
#include <utility>

// Steps that go on when a future ends, on the thread of a context object.
// Nothing runs once the context is gone, and the step is destroyed on the
// context's thread: its closure may hold the last reference to an object
// whose destructor must not run on a producer's thread.
//
// They watch the future instead of attaching a continuation with
// QFuture::then. Qt 6.4 runs a continuation attached while the producer's
// thread is between marking the future finished and running its
// continuations twice, and the second run starts a promise the first one
// moved away: a crash in QPromise::start, for a future that finished on a
// pool thread just as the GUI thread asked for its result. A watcher is told
// by events, once.

// Runs `done` with the future's result, or with std::nullopt when the
// future ended without one (cancelled, or its promise let go unfinished).
// A future that has already ended when asked on the context's thread runs
// `done` at once, before this returns.
template <typename T, typename Done>
void zidiWhenEnded(QFuture<T> future, QObject *context, Done done)
{
    const auto resultOf = [](const QFuture<T> &ended) {
        return !ended.isCanceled() && ended.resultCount() > 0 ? std::optional<T>(ended.result()) : std::optional<T>();
    };
    auto start = [future = std::move(future), context, done = std::move(done), resultOf]() mutable {
        if (future.isFinished()) {
            done(resultOf(future));
            return;
        }
        auto *watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                         [watcher, done = std::move(done), resultOf]() mutable {
                             watcher->deleteLater();
                             done(resultOf(watcher->future()));
                         });
        watcher->setFuture(future);
    };
    // A watcher belongs to its context's thread.
    if (QThread::currentThread() == context->thread())
        start();
    else
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
}

// Runs `done` with the future's result, or with `fallback` when the future
// ends without one, so no step waits forever on a producer that went away.
template <typename T, typename Done>
void zidiWhenFinished(QFuture<T> future, QObject *context, T fallback, Done done)
{
    zidiWhenEnded(std::move(future), context,
                  [fallback = std::move(fallback), done = std::move(done)](const std::optional<T> &result) mutable {
                      done(result ? *result : fallback);
                  });
}
