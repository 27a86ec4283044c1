#pragma once

// What the two halves of the view model share inside their files.

#include "VozoZododCore/Model/MeetingSession.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace VoiceStudioViewModelDetail {

// Holds `done` so that it is destroyed on the context's thread. A producer
// finishes its future on its own thread, and once the context is gone Qt
// drops the continuation right there: a step's closure may hold the last
// reference to a live recogniser, whose destructor joins that very thread.
template <typename Done>
std::shared_ptr<Done> releasedOnThreadOf(QObject *context, Done done)
{
    QThread *home = context->thread();
    return std::shared_ptr<Done>(new Done(std::move(done)), [home](Done *gone) {
        QCoreApplication *app = QCoreApplication::instance();
        if (QThread::currentThread() == home || !app || app->thread() != home) {
            delete gone;
            return;
        }
        QMetaObject::invokeMethod(app, [owned = std::shared_ptr<Done>(gone)] {}, Qt::QueuedConnection);
    });
}

// Runs `done` on the context's thread with the future's result, or with
// `fallback` when the future ends without one, so no step waits forever on a
// producer that went away.
//
// The result is posted to the application object, which outlives every step,
// and the context is checked there: a producer thread that posted to the
// context itself could read its guard just before the context is destroyed on
// the GUI thread and post to freed memory.
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject *context, T fallback, Done done)
{
    QObject *receiver = QCoreApplication::instance();
    if (!receiver || receiver->thread() != context->thread())
        receiver = context;
    auto shared = releasedOnThreadOf(context, std::move(done));
    const QPointer<QObject> guard(context);
    future.then(receiver, [shared, guard](const T &value) {
              if (guard)
                  (*shared)(value);
          })
        .onCanceled(receiver, [shared, guard, fallback] {
            if (guard)
                (*shared)(fallback);
        });
}

// Runs `work` on a pool thread; its result comes back through the future.
// For blocking calls (the keyring) the GUI thread must not wait on.
template <typename Work>
auto onPoolThread(Work work) -> QFuture<decltype(work())>
{
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Index of the first meeting with `id`; -1 when there is none.
inline qsizetype indexOfMeeting(const QList<MeetingSession> &meetings, const QUuid &id)
{
    const auto found = std::find_if(meetings.cbegin(), meetings.cend(),
                                    [&](const MeetingSession &meeting) { return meeting.id == id; });
    return found == meetings.cend() ? -1 : found - meetings.cbegin();
}

} // namespace VoiceStudioViewModelDetail
