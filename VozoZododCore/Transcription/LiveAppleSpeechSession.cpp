#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "VozoZododCore/Transcription/SpeechSampleRing_p.h"

#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <vector>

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

} // namespace

struct LiveAppleSpeechSession::Run
{
    PartialCallback onPartial;
    ErrorCallback onError;
    QStringList contextualStrings;
    std::atomic<bool> cancelled{false};
    // Grows with every step of the worker's decoding (and once more when it
    // finishes the last utterance): a limit that runs out while it still
    // grows waits on.
    std::atomic<std::uint64_t> progress{0};
    // True while the worker is in a callback of the caller's rather than
    // in the recogniser: only a worker held up there is stalled. Loading
    // the recogniser, a decoding step or the last utterance's finish may
    // each take seconds on a busy machine, and the words are not lost to
    // them (see scheduleLimit).
    std::atomic<bool> inCallback{false};

    std::mutex lock;
    // Guarded by lock.
    QString latestTranscript;
    std::vector<SpeechTimeSpan> finishedSpans;
    bool isFinalized = false;
    std::vector<std::shared_ptr<QPromise<QString>>> waiters;
    // The time limits of finish calls; they go with the run, and a limit
    // that fires after its run is gone does nothing.
    std::vector<ZidiTimerHandle> limits;

    // Keeps the newest non-empty text; false when the run was cancelled, so
    // nothing is reported after cancel().
    bool publish(const QString &text, const std::vector<SpeechTimeSpan> &spans)
    {
        {
            std::lock_guard guard(lock);
            if (!text.isEmpty())
                latestTranscript = text;
            // Finished spans never change: only the new ones are copied.
            finishedSpans.insert(finishedSpans.end(),
                                 spans.begin() + std::ptrdiff_t(std::min(finishedSpans.size(), spans.size())),
                                 spans.end());
        }
        return !cancelled.load(std::memory_order_acquire);
    }

    template <typename Callback, typename... Args>
    void call(const Callback &callback, const Args &...args)
    {
        if (!callback)
            return;
        inCallback.store(true, std::memory_order_release);
        callback(args...);
        inCallback.store(false, std::memory_order_release);
    }
};

LiveAppleSpeechSession::LiveAppleSpeechSession(ZidiTimerSource *timers)
    : m_timers(timers ? *timers : ZidiTimerSource::system()), m_timerContext(std::make_unique<QObject>())
{
}

LiveAppleSpeechSession::~LiveAppleSpeechSession()
{
    cancel();
    stopWorker();
    std::lock_guard guard(m_mutex);
    m_run.reset();
}

bool LiveAppleSpeechSession::supportsLanguage(VoiceLanguageMode language)
{
    return speechLocaleIdentifier(language) == QLatin1String(PocketSphinxRecognizer::localeIdentifier);
}

void LiveAppleSpeechSession::preloadRecognizer()
{
    PocketSphinxRecognizer::preload();
}

void LiveAppleSpeechSession::wakeWorker()
{
    m_wake.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

void LiveAppleSpeechSession::stopWorker()
{
    // The run was cancelled before: the worker stops after its current step.
    // Joined without the lock held: a callback on the worker may be calling
    // back into the session.
    std::thread worker;
    {
        std::lock_guard guard(m_mutex);
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

ZidiExpected<bool, TranscriptionError> LiveAppleSpeechSession::start(VoiceLanguageMode language,
                                                                     const QStringList &contextualStrings,
                                                                     PartialCallback onPartial, ErrorCallback onError)
{
    cancel();
    stopWorker();
    std::lock_guard guard(m_mutex);

    // Only the English model exists here: another language is refused
    // rather than heard as English.
    const QString locale = speechLocaleIdentifier(language);
    if (!supportsLanguage(language) || !PocketSphinxRecognizer::isAvailable())
        return zidiUnexpected(TranscriptionError::recognizerUnavailable(locale));

    if (!m_ring)
        m_ring = std::make_unique<SpeechSampleRing>(ringCapacitySamples);
    m_ring->clear();
    m_audioEnded.store(false, std::memory_order_release);

    auto run = std::make_shared<Run>();
    run->onPartial = std::move(onPartial);
    run->onError = std::move(onError);
    run->contextualStrings = contextualStrings.mid(0, maximumContextualStrings);
    m_run = run;
    m_accepting.store(true, std::memory_order_release);
    m_worker = std::thread([this, run] { work(run); });
    return true;
}

void LiveAppleSpeechSession::appendAudioBuffer(std::span<const float> samples)
{
    if (samples.empty() || !m_accepting.load(std::memory_order_acquire))
        return;
    m_ring->write(samples);
    wakeWorker();
}

void LiveAppleSpeechSession::work(std::shared_ptr<Run> run)
{
    QString error;
    auto recognizer = PocketSphinxRecognizer::create(run->contextualStrings, maximumContextualStrings,
                                                     maximumUtteranceSeconds, &error);
    if (!recognizer) {
        if (!run->cancelled.load(std::memory_order_acquire))
            run->call(run->onError, error);
        resolveWaiters(*run);
        return;
    }

    std::vector<float> chunk(workerChunkSamples);
    bool ended = false;
    while (!run->cancelled.load(std::memory_order_acquire)) {
        const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
        // Seen before reading, so every sample written before the end was
        // announced is read below.
        ended = m_audioEnded.load(std::memory_order_acquire);
        const std::size_t count = m_ring->read(chunk);
        if (count > 0) {
            run->progress.fetch_add(count, std::memory_order_release);
            if (recognizer->feed(std::span<const float>(chunk.data(), count))
                && run->publish(recognizer->text(), recognizer->finishedSpans()))
                run->call(run->onPartial, recognizer->text());
            continue;
        }
        if (ended)
            break;
        m_wake.wait(seen, std::memory_order_acquire);
    }
    if (const std::size_t dropped = m_ring->takeDropped())
        qCDebug(lcSpeech) << "live recognition fell behind; samples dropped:" << dropped;
    if (!ended)
        return; // cancelled: the recognizer goes back to the pool unfinished

    run->progress.fetch_add(1, std::memory_order_release);
    const QString final = recognizer->finish();
    if (run->publish(final, recognizer->finishedSpans()))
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

    m_accepting.store(false, std::memory_order_release);
    m_audioEnded.store(true, std::memory_order_release);
    wakeWorker();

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
    scheduleLimit(run, limit, run->progress.load(std::memory_order_acquire), maximumCatchUpSeconds);
    return waiter->future();
}

void LiveAppleSpeechSession::scheduleLimit(const std::shared_ptr<Run> &run, double limit, std::uint64_t progressSeen,
                                           double catchUpLeft)
{
    // The context is the session's own: a limit never outlives the session.
    ZidiTimerHandle handle = m_timers.schedule(
        limit, m_timerContext.get(), [this, weak = std::weak_ptr<Run>(run), limit, progressSeen, catchUpLeft] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            const std::uint64_t progress = alive->progress.load(std::memory_order_acquire);
            bool finalized = false;
            {
                std::lock_guard guard(alive->lock);
                finalized = alive->isFinalized;
            }
            // Stalled: held up in a callback without getting on for a whole
            // limit. A worker still in the recogniser is working through
            // the words, however slowly: waited for up to the catch-up bound.
            const bool stalled = progress == progressSeen && alive->inCallback.load(std::memory_order_acquire);
            if (!finalized && !stalled && catchUpLeft > 0.0) {
                qCDebug(lcSpeech) << "the recogniser is still catching up; waiting" << limit << "s more";
                scheduleLimit(alive, std::min(limit, catchUpLeft), progress, catchUpLeft - limit);
                return;
            }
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
    m_accepting.store(false, std::memory_order_release);
    if (!run)
        return;
    run->cancelled.store(true, std::memory_order_release);
    wakeWorker();
    resolveWaiters(*run);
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
