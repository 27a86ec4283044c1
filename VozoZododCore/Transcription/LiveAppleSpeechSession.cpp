#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "VozoZododCore/Audio/AudioFormatConverter.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "RedaZav/Process/ZidiProcessIdentity.h"
#include "VozoZododCore/Transcription/SpeechSampleRing_p.h"

#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcSpeech)

namespace {

// The worker decodes at most this much per step, then publishes.
constexpr std::size_t workerChunkSamples = 4096;
// A limit beyond this is as good as none; it keeps the timer's millisecond
// count well inside its range.
constexpr double maximumWaitSeconds = 1e6;

QFuture<QString> readyText(const QString &text)
{
    return QtFuture::makeReadyFuture(text);
}

// The processor time a thread has had, in nanoseconds; -1 when it cannot be
// read (the thread has ended).
std::int64_t threadTime(clockid_t clock)
{
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return -1;
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

struct LiveAppleSpeechSession::Run
{
    PartialCallback onPartial;
    ErrorCallback onError;
    QStringList contextualStrings;
    // The audio of this run alone: a worker left to end on its own may still
    // read its ring while the session's next run fills another.
    SpeechSampleRing ring{ringCapacitySamples};
    std::atomic<bool> audioEnded{false};
    std::atomic<std::uint32_t> wake{0};
    // The worker's processor-time clock, read by the limits.
    std::atomic<clockid_t> workerClock{CLOCK_THREAD_CPUTIME_ID};
    std::atomic<bool> workerClockKnown{false};
    // The worker's thread id, once it runs; 0 before.
    std::atomic<pid_t> workerThread{0};
    // A limit gave up on the worker: it stalled (see finishAndAwaitFinalText).
    std::atomic<bool> stalled{false};
    std::atomic<bool> cancelled{false};
    // Grows with every step of the worker's decoding (and once more when it
    // finishes the last utterance): a limit that runs out while it still
    // grows waits on.
    std::atomic<std::uint64_t> progress{0};
    // While the worker is in a callback of the caller's rather than in the
    // recogniser: which one (counted from 1); 0 outside them (see
    // stalledSince).
    std::atomic<std::uint64_t> callbackHeld{0};
    std::uint64_t callbacksMade = 0; // the worker's own

    std::mutex lock;
    // Guarded by lock.
    QString latestTranscript;
    std::vector<SpeechTimeSpan> finishedSpans;
    bool isFinalized = false;
    std::vector<std::shared_ptr<QPromise<QString>>> waiters;
    // The time limits of finish calls; they go with the run, and a limit
    // that fires after its run is gone does nothing.
    std::vector<ZidiTimerHandle> limits;

    // Keeps the newest non-empty partial text, or the final text whatever
    // it is: a guess shown for a moment is not what the utterance was judged
    // to be once it ended (music read as "Shah" on the way holds no speech).
    // False when the run was cancelled, so nothing is reported after cancel().
    bool publish(const QString &text, const std::vector<SpeechTimeSpan> &spans, bool final = false)
    {
        {
            std::lock_guard guard(lock);
            if (final || !text.isEmpty())
                latestTranscript = text;
            // Finished spans never change: only the new ones are copied.
            finishedSpans.insert(finishedSpans.end(),
                                 spans.begin() + std::ptrdiff_t(std::min(finishedSpans.size(), spans.size())),
                                 spans.end());
        }
        return !cancelled.load(std::memory_order_acquire);
    }

    void wakeWorker()
    {
        wake.fetch_add(1, std::memory_order_release);
        wake.notify_one();
    }

    // The worker now, as a limit's start and end compare it.
    WorkerMark mark() const
    {
        std::int64_t time = -1;
        if (workerClockKnown.load(std::memory_order_acquire))
            time = threadTime(workerClock.load(std::memory_order_relaxed));
        return {progress.load(std::memory_order_acquire), time, callbackHeld.load(std::memory_order_acquire)};
    }

    // The worker's state as the scheduler has it now; 'R' before it first
    // ran (it waits for its first turn), none once it has ended.
    std::optional<char> workerState() const
    {
        const pid_t thread = workerThread.load(std::memory_order_acquire);
        return thread == 0 ? std::optional('R') : ZidiProcessIdentity::stateOf(thread);
    }

    // Whether the worker stalled since `seen`: no audio decoded, asleep
    // now (held still, or blocked on what may never come), and either
    // given no processor time at all or held up in one callback of the
    // caller's throughout. A worker waiting on the machine is not: for a
    // processor ('R': one processor shared with busy programs, or the app
    // at a low priority, may leave it without a turn for seconds) or for
    // the disk ('D': the model's files read on a loaded machine); it gets
    // on once it has them. Its state is read before its time: a thread
    // goes to sleep only while it runs, so one asleep then with no time
    // since `seen` slept all along.
    bool stalledSince(const WorkerMark &seen) const
    {
        const std::optional<char> state = workerState();
        if (state == 'R' || state == 'D')
            return false;
        const WorkerMark now = mark();
        return now.steps == seen.steps
            && (now.workerTime == seen.workerTime || (seen.callback != 0 && now.callback == seen.callback));
    }

    template <typename Callback, typename... Args>
    void call(const Callback &callback, const Args &...args)
    {
        if (!callback)
            return;
        callbackHeld.store(++callbacksMade, std::memory_order_release);
        callback(args...);
        callbackHeld.store(0, std::memory_order_release);
    }
};

LiveAppleSpeechSession::LiveAppleSpeechSession(ZidiTimerSource *timers)
    : m_timers(timers ? *timers : ZidiTimerSource::system()), m_timerContext(std::make_unique<QObject>())
{
}

LiveAppleSpeechSession::~LiveAppleSpeechSession()
{
    // The worker is not waited for: it may be stuck, and it owns its run.
    // The run's limits go with the session, here.
    cancel();
    std::vector<ZidiTimerHandle> limits;
    std::lock_guard guard(m_mutex);
    if (m_run) {
        std::lock_guard runGuard(m_run->lock);
        limits.swap(m_run->limits);
    }
}

bool LiveAppleSpeechSession::supportsLanguage(VoiceLanguageMode language)
{
    return speechLocaleIdentifier(language) == QLatin1String(PocketSphinxRecognizer::localeIdentifier);
}

void LiveAppleSpeechSession::preloadRecognizer()
{
    PocketSphinxRecognizer::preload();
}

ZidiExpected<bool, TranscriptionError> LiveAppleSpeechSession::start(VoiceLanguageMode language,
                                                                     const QStringList &contextualStrings,
                                                                     PartialCallback onPartial, ErrorCallback onError)
{
    // An earlier run's worker ends on its own after its current step.
    cancel();
    std::lock_guard guard(m_mutex);

    // Only the English model exists here: another language is refused
    // rather than heard as English.
    const QString locale = speechLocaleIdentifier(language);
    if (!supportsLanguage(language) || !PocketSphinxRecognizer::isAvailable())
        return zidiUnexpected(TranscriptionError::recognizerUnavailable(locale));

    auto run = std::make_shared<Run>();
    run->onPartial = std::move(onPartial);
    run->onError = std::move(onError);
    run->contextualStrings = contextualStrings.mid(0, maximumContextualStrings);
    m_run = run;
    m_feeding.store(run.get(), std::memory_order_release);
    std::thread worker([run] { work(run); });
    clockid_t clock{};
    if (pthread_getcpuclockid(worker.native_handle(), &clock) == 0) {
        run->workerClock.store(clock, std::memory_order_relaxed);
        run->workerClockKnown.store(true, std::memory_order_release);
    }
    worker.detach();
    return true;
}

void LiveAppleSpeechSession::appendAudioBuffer(std::span<const float> samples)
{
    Run *const run = m_feeding.load(std::memory_order_acquire);
    if (samples.empty() || !run)
        return;
    run->ring.write(samples);
    run->wakeWorker();
}

void LiveAppleSpeechSession::work(const std::shared_ptr<Run> &run)
{
    pthread_setname_np(pthread_self(), workerThreadName);
    run->workerThread.store(gettid(), std::memory_order_release);
    QString error;
    auto recognizer = PocketSphinxRecognizer::create(run->contextualStrings, maximumContextualStrings,
                                                     maximumUtteranceSeconds, &error);
    if (!recognizer) {
        if (!run->cancelled.load(std::memory_order_acquire))
            run->call(run->onError, error);
        resolveWaiters(*run);
        return;
    }
    // Whatever it was doing when a finish gave up on it, its decoder is
    // lent to no other recognition.
    const auto retire = [&run, &recognizer] {
        if (run->stalled.load(std::memory_order_acquire))
            recognizer->keepDecoderOutOfThePool();
        recognizer.reset();
    };

    std::vector<float> chunk(workerChunkSamples);
    bool ended = false;
    while (!run->cancelled.load(std::memory_order_acquire)) {
        const std::uint32_t seen = run->wake.load(std::memory_order_acquire);
        // Seen before reading, so every sample written before the end was
        // announced is read below.
        ended = run->audioEnded.load(std::memory_order_acquire);
        const std::size_t count = run->ring.read(chunk);
        if (count > 0) {
            run->progress.fetch_add(count, std::memory_order_release);
            if (recognizer->feed(std::span<const float>(chunk.data(), count))
                && run->publish(recognizer->text(), recognizer->finishedSpans()))
                run->call(run->onPartial, recognizer->text());
            continue;
        }
        if (ended)
            break;
        run->wake.wait(seen, std::memory_order_acquire);
    }
    if (const std::size_t dropped = run->ring.takeDropped())
        qCDebug(lcSpeech) << "live recognition fell behind; samples dropped:" << dropped;
    if (run->cancelled.load(std::memory_order_acquire)) {
        retire(); // the decoder goes back to the pool unfinished
        return;
    }

    run->progress.fetch_add(1, std::memory_order_release);
    const QString final = recognizer->finish();
    const std::vector<SpeechTimeSpan> spans = recognizer->finishedSpans();
    // Back in the pool before anyone hears of the final text, so the next
    // recognition finds it there.
    retire();
    if (run->publish(final, spans, true))
        run->call(run->onPartial, final);
    resolveWaiters(*run);
}

void LiveAppleSpeechSession::resolveWaiters(Run &run)
{
    std::vector<std::shared_ptr<QPromise<QString>>> waiters;
    QString text;
    {
        std::lock_guard guard(run.lock);
        run.isFinalized = true;
        waiters.swap(run.waiters);
        text = run.latestTranscript;
    }
    for (const auto &waiter : waiters) {
        waiter->addResult(text);
        waiter->finish();
    }
}

QFuture<QString> LiveAppleSpeechSession::finishAndAwaitFinalText(double timeoutSeconds)
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(m_mutex);
        run = m_run;
    }
    if (!run)
        return readyText({});

    m_feeding.store(nullptr, std::memory_order_release);
    run->audioEnded.store(true, std::memory_order_release);
    run->wakeWorker();

    auto waiter = std::make_shared<QPromise<QString>>();
    {
        std::lock_guard guard(run->lock);
        if (run->isFinalized)
            return readyText(run->latestTranscript);
        waiter->start();
        run->waiters.push_back(waiter);
    }

    const double limit = std::isfinite(timeoutSeconds)
        ? std::clamp(timeoutSeconds, minimumFinishWaitSeconds, maximumWaitSeconds)
        : minimumFinishWaitSeconds;
    scheduleLimit(run, limit, run->mark());
    return waiter->future();
}

void LiveAppleSpeechSession::scheduleLimit(const std::shared_ptr<Run> &run, double limit, const WorkerMark &seen)
{
    // The context is the session's own: a limit never outlives the session.
    ZidiTimerHandle handle = m_timers.schedule(
        limit, m_timerContext.get(),
        [this, weak = std::weak_ptr<Run>(run), limit, seen] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            bool finalized = false;
            {
                std::lock_guard guard(alive->lock);
                finalized = alive->isFinalized;
            }
            if (finalized)
                return;
            // A worker still at work in the recogniser (loading it, or
            // working through the words, however slowly) or waiting for a
            // processor is waited for: its final text is the one for the
            // whole recording, where the newest partial one may lack words
            // or read them otherwise.
            const bool stalled = alive->stalledSince(seen);
            if (!stalled) {
                qCDebug(lcSpeech) << "the recogniser is still catching up; waiting" << limit << "s more";
                scheduleLimit(alive, limit, alive->mark());
                return;
            }
            // Its worker is left to end on its own, whenever it can.
            qCWarning(lcSpeech).nospace()
                << "the recogniser stalled " << (seen.callback != 0 ? "in a callback of ours" : "with no processor time")
                << " for " << limit << " s (state " << alive->workerState().value_or('-')
                << "); finishing with the newest partial text";
            alive->stalled.store(true, std::memory_order_release);
            resolveWaiters(*alive);
        });
    std::lock_guard guard(run->lock);
    run->limits.push_back(std::move(handle));
}

void LiveAppleSpeechSession::cancel()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(m_mutex);
        run = m_run;
    }
    m_feeding.store(nullptr, std::memory_order_release);
    if (!run)
        return;
    run->cancelled.store(true, std::memory_order_release);
    run->wakeWorker();
    resolveWaiters(*run);
}

bool LiveAppleSpeechSession::recognizerStalled() const
{
    std::lock_guard guard(m_mutex);
    return m_run && m_run->stalled.load(std::memory_order_acquire);
}

QString LiveAppleSpeechSession::currentTranscript() const
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(m_mutex);
        run = m_run;
    }
    if (!run)
        return {};
    std::lock_guard guard(run->lock);
    return run->latestTranscript;
}

std::optional<double> LiveAppleSpeechSession::firstDroppedSecond() const
{
    std::lock_guard guard(m_mutex);
    const std::optional<std::size_t> at = m_run ? m_run->ring.firstDroppedAt() : std::nullopt;
    return at ? std::optional(double(*at) / AudioFormatConverter::targetSampleRate) : std::nullopt;
}

std::optional<SpeechTimeSpan> LiveAppleSpeechSession::finishedSpan(std::size_t index) const
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(m_mutex);
        run = m_run;
    }
    if (!run)
        return std::nullopt;
    std::lock_guard guard(run->lock);
    if (index >= run->finishedSpans.size())
        return std::nullopt;
    return run->finishedSpans[index];
}
