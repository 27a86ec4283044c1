#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>

// The sound server's count of a record stream, as it comes with a buffer:
// how much the server had recorded beyond that buffer and held for us when
// it counted, and how long before the buffer came it counted.
//
// The count is asked for as we read and its answer is read on the same
// thread, so a process starved of the processor gets it late. An old count
// still says what the server had recorded by its moment: it holds that for
// us until we read it, and recorded more since, or nothing if it was held
// still since. So any count may show that audio was recorded up to its
// moment; only a fresh one tells how much is held now, and so whether
// audio after that moment is missing.
struct AudioServerCount
{
    // Younger than this a count says what the server holds now: it is
    // taken to have recorded on for the count's age.
    static constexpr qint64 freshMs = 300;

    // Recorded beyond the buffer by the count's moment, in frames;
    // negative when the buffer ends after that moment.
    std::int64_t frames = 0;
    // How long before the buffer came the count was taken; negative when
    // the server gave no count.
    qint64 ageMs = 0;

    static AudioServerCount unknown() { return {0, -1}; }

    bool isKnown() const { return ageMs >= 0; }
    bool isFresh() const { return isKnown() && ageMs <= freshMs; }
    // The same count of a buffer `more` frames shorter at its end.
    AudioServerCount before(std::int64_t more) const { return {frames + more, ageMs}; }
    // What the server holds for us as the buffer comes, at `rate`, with
    // what it recorded since it counted; -1 unless the count is fresh.
    std::int64_t freshFrames(double rate) const
    {
        return isFresh() ? std::max<std::int64_t>(frames + std::int64_t(double(ageMs) * rate / 1000.0), 0) : -1;
    }
    // What it holds for us at least: a fresh count's frames, an old one's
    // as it counted them (it never drops what it holds for us); -1 when
    // not known.
    std::int64_t heldFrames(double rate) const
    {
        return isFresh() ? freshFrames(rate) : isKnown() ? std::max<std::int64_t>(frames, 0) : -1;
    }
};
