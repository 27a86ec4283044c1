#pragma once

// What the two halves of the view model share inside their files.

#include "VozoZododCore/Model/MeetingSession.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace VoiceStudioViewModelDetail {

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
