#pragma once

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

// Runs `work` on a pool thread and hands its result back through the
// future, which finishes on that thread: take it with zidiWhenFinished or
// zidiWhenEnded (ZidiWhenFinished.h). For calls the GUI thread must not wait
// on (the keyring, a clipboard owner, a tool run).
template <typename Work>
auto zidiOnPool(QThreadPool &pool, Work work) -> QFuture<std::invoke_result_t<Work &>>
{
    using Result = std::invoke_result_t<Work &>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// A pool of threads of its own, for work that may block for long (a server
// that stops answering, a tool run up to its limit) without starving the
// shared pool, which the keyring, the recogniser and the paste need
// meanwhile. Never destroyed: a worker still held by a stopped server must
// not hold up the program's exit. Keep it in a function-local static.
inline QThreadPool &zidiLastingPool(int maxThreadCount)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreadCount);
    pool->setExpiryTimeout(30000);
    return *pool;
}

// The pool of the program's own work: a recording's decode, a keyring's
// answer, a settings tool's run. Never Qt's global pool, on which the
// raster paint engine splits its fills and waits for them on the GUI
// thread: with one processor that pool has one thread, and a minute's
// decode on it would hold every paint (and so every event) for as long.
// At least four threads, so that a long task or two leave room for the next.
inline QThreadPool &zidiWorkPool()
{
    static QThreadPool &pool = zidiLastingPool(std::max(4, QThread::idealThreadCount()));
    return pool;
}

// The same on the program's own pool.
template <typename Work>
auto zidiOnPool(Work work) -> QFuture<std::invoke_result_t<Work &>>
{
    return zidiOnPool(zidiWorkPool(), std::move(work));
}
