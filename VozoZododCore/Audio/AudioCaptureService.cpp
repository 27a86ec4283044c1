#include "VozoZododCore/Audio/AudioCaptureService.h"

#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"
#include "RedaZav/Localization/ZidiText.h"
#include "VozoZododCore/Audio/MeetingAudioTimeline.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

Q_LOGGING_CATEGORY(lcAudioCapture, "vozozodod.audio.capture")

namespace {

QString writeFailureText(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return zidiText(QStringLiteral("the disk is full; the recording was kept up to that point."),
                        QStringLiteral("disk dolu; kayıt o ana kadarki haliyle saklandı."));
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return zidiText(QStringLiteral("the recording could not be written (%1); it was kept up to that point.").arg(reason),
                    QStringLiteral("kayıt yazılamadı (%1); o ana kadarki haliyle saklandı.").arg(reason));
}

// The microphone's buffers kept for a capture not yet taken on: a minute at
// most, as one that is not taken on by then is let go anyway.
constexpr double longestEarlySeconds = 60.0;

// Every exchange with the sound server made off the GUI thread runs here:
// a server that stops answering holds these threads, never the shared pool's.
QThreadPool &soundServerPool()
{
    static QThreadPool &pool = zidiLastingPool(4);
    return pool;
}

template <typename Work>
auto onSoundServerPool(Work work)
{
    return zidiOnPool(soundServerPool(), std::move(work));
}

MicrophoneAuthorizationStatus microphoneStatusOf(const AudioRecordStream::ServerDefaults &defaults)
{
    return defaults.hasInput() ? MicrophoneAuthorizationStatus::authorized : MicrophoneAuthorizationStatus::notDetermined;
}

} // namespace

// Where the streams' buffers go: the one path from any stream of a capture
// (the first, or one connected again later) to the processor, the mixer and
// the writer. Shared with the stream callbacks and with workers that open
// streams, so that none of them touches the service once the capture is
// closed.
struct AudioCaptureService::Route
{
    std::mutex lock;
    // Guarded by `lock`.
    bool open = true;
    // Set once the owner's thread has taken the capture on: before, the
    // microphone's buffers are kept for it and a lost stream is its start's
    // failure.
    bool installed = false;
    const Feed *current = nullptr;
    // 16 kHz samples handed on by feeds that were replaced.
    std::uint64_t producedBefore = 0;
    std::optional<QString> earlyFailure;
    // Set once the start has given its answer; called once, by whichever
    // thread first sees the microphone's audio reach a capture taken on
    // from then. Earlier, the owner would hear of the audio before it hears
    // that the capture runs.
    std::function<void()> onFirstAudio;
    bool firstAudioTold = false;

    const bool keepsWallClock;
    QElapsedTimer clock;
    // On `clock`, of the last buffer the server sent; -1 before the first.
    std::atomic<qint64> lastDataMs{-1};
    // Where the current feed's audio goes when the capture keeps the wall
    // clock, the far side's too: across feeds, as a gap may end in another
    // connection's audio.
    MeetingAudioTimeline timeline;
    // On `clock`, of the far side's last block taken; -1 before the first.
    qint64 lastFarSideMs = -1;
    // The far side's silence since then, counted only over the time its
    // reader could run (farSideHeldBackMs); made once that silence is a gap,
    // dropped with the next block.
    std::optional<ZidiTurnDeadline> farSideTurn;
    qint64 farSideLookedMs = -1;
    qint64 farSideHeldBackAtLookMs = 0;
    // What each side's server held for us after its last buffer, in
    // seconds by its count; negative when not known or too old to tell
    // (freshSeconds).
    double microphoneQueuedSeconds = -1.0;
    double farSideQueuedSeconds = -1.0;

    // A count says how far a side is behind only while fresh: an old one
    // cannot tell a reader that caught up from one still behind.
    static double freshSeconds(AudioServerCount count, double rate)
    {
        return count.isFresh() && rate > 0.0 ? double(count.freshFrames(rate)) / rate : -1.0;
    }

    // A stop that hears the server out (finishCapture): its moment on
    // `clock`, -1 while the capture goes on. Each side is read on until
    // what the server had recorded by then has come
    // (AudioRecordStream::endAt).
    qint64 drainUntilMs = -1;
    bool microphoneDrained = false;
    bool farSideDrained = false;
    // Called once, by whichever thread sees the second side reach the stop.
    std::function<void()> onDrained;

    Route(bool keepWallClock, MeetingAudioMixer &mixer) : keepsWallClock(keepWallClock), timeline(mixer)
    {
        clock.start();
    }

    // With `lock` held, on the microphone's thread at `nowMs`: how long of
    // the time since the far side's last block its reader (`reader`, 0 when
    // not known) was held back. A reader waiting for a processor has the far
    // side's audio of that time still to read: the app starved beside busy
    // programs reads each side when it gets a turn, the far side's maybe
    // many seconds after the microphone's. Looked at a few times a second:
    // each look reads the kernel's count.
    qint64 farSideHeldBackMs(qint64 nowMs, pid_t reader)
    {
        if (lastFarSideMs < 0 || reader == 0 || nowMs - lastFarSideMs < AudioGapFiller::gapMs) {
            farSideTurn.reset();
            farSideHeldBackAtLookMs = 0;
            return 0;
        }
        constexpr qint64 waitMs = MeetingAudioTimeline::farSideWaitMs;
        if (!farSideTurn) {
            farSideTurn.emplace(waitMs, MeetingAudioTimeline::farSideLongestWaitMs, nowMs - lastFarSideMs);
            farSideTurn->watch(reader);
        } else if (farSideTurn->nextLookMs() == 0 || nowMs - farSideLookedMs < farSideLookEveryMs) {
            return farSideHeldBackAtLookMs; // decided, or looked at just now
        }
        farSideLookedMs = nowMs;
        const qint64 counted = farSideTurn->countedMs();
        // Starved past the ceiling: silent as long as the wall clock says.
        const bool pastCeiling = farSideTurn->nextLookMs() == 0 && counted < waitMs;
        farSideHeldBackAtLookMs = pastCeiling ? 0 : nowMs - lastFarSideMs - counted;
        return farSideHeldBackAtLookMs;
    }
    static constexpr qint64 farSideLookEveryMs = 100;

    // With `lock` held.
    void tellFirstAudio()
    {
        if (onFirstAudio && !std::exchange(firstAudioTold, true))
            onFirstAudio();
    }

    // At `nowMs`: a side whose last buffer came at `lastMs` (-1: none
    // ever came) with its server holding that much more for us keeps pace:
    // what it still owes is less than any stop's own timing. One that
    // sent nothing for a while may be a server held still or a reader
    // starved of the processor; only reading on tells them apart.
    static bool keepsPace(qint64 nowMs, qint64 lastMs, double queuedSeconds)
    {
        return lastMs < 0
            || (nowMs - lastMs <= caughtUpMs && queuedSeconds >= 0.0 && queuedSeconds * 1000.0 <= double(caughtUpMs));
    }

    // With `lock` held: a side whose drain ended short of the stop, although
    // it sent audio since or its server last said it held more; not one
    // held still or gone since before the stop, whose silence is the wait's.
    bool cutShort(bool drained, qint64 lastMs, double queuedSeconds) const
    {
        return !drained && (lastMs > drainUntilMs || queuedSeconds * 1000.0 > caughtUpMs);
    }

    // With `lock` held.
    void tellDrainedIfDone()
    {
        if (drainUntilMs >= 0 && microphoneDrained && farSideDrained && onDrained)
            std::exchange(onDrained, nullptr)();
    }
};

// The microphone stream (and the system-audio one) of one connection to the
// server, with the conversion of its format.
struct AudioCaptureService::Feed
{
    AudioRecordStream stream;
    std::unique_ptr<SystemAudioTapCapture> tap; // running, when system audio was asked for and came
    std::optional<AudioTapProcessor> processor;
    double rate = 0.0;
    int channels = 0;
    // On the route's clock, when the microphone stream was started.
    qint64 startedMs = 0;
    // The server ended the microphone stream; under the route's lock.
    bool lost = false;
    // The microphone's buffers (interleaved) that came before the capture
    // was taken on; under the route's lock.
    std::vector<float> early;
    std::size_t earlyFrames = 0;

    ~Feed()
    {
        // The taps first: the streams' threads end before the processor goes.
        tap.reset();
        stream.stop();
    }

    // With the route's lock held.
    void deliver(Route &route, const float *interleaved, std::size_t frames, AudioServerCount count)
    {
        route.timeline.startMicrophoneAt(route.clock.elapsed(), frames, rate, count);
        if (!route.installed) {
            route.lastDataMs.store(route.clock.elapsed(), std::memory_order_relaxed);
            keep(interleaved, frames);
            return;
        }
        route.microphoneQueuedSeconds = Route::freshSeconds(count, rate);
        flushEarly();
        take(route, interleaved, frames, count);
        route.tellFirstAudio();
    }

    // With the route's lock held, at the capture's stop at `endMs`: what
    // was held goes in, and a wait that lasts until then becomes silence
    // too.
    void finish(Route &route, qint64 endMs)
    {
        if (!route.installed)
            return;
        flushEarly();
        if (!route.keepsWallClock)
            return;
        route.timeline.finish(route.lastDataMs.load(std::memory_order_relaxed), endMs);
    }

    // Its streams' audio threads (AudioRecordStream::readerThread); 0 for
    // one not known.
    std::vector<pid_t> readers() const { return {stream.readerThread(), tap ? tap->readerThread() : 0}; }

    // With the route's lock held: this feed's audio goes on through the
    // gaps from now; what the one before held goes first.
    void becomeCurrent(Route &route)
    {
        route.current = this;
        route.timeline.forgetFarSideSource();
        route.timeline.setMicrophone(
            rate, channels,
            [this](const float *interleaved, std::size_t frames) { processor->process(interleaved, frames); },
            route.lastDataMs.load(std::memory_order_relaxed), stream.serverQueueFrames());
    }

private:
    void keep(const float *interleaved, std::size_t frames)
    {
        if (double(earlyFrames + frames) > rate * longestEarlySeconds)
            return;
        AudioGapFiller::append(early, interleaved, frames * std::size_t(channels));
        earlyFrames += frames;
    }

    void flushEarly()
    {
        if (earlyFrames == 0)
            return;
        processor->process(early.data(), earlyFrames);
        earlyFrames = 0;
        std::vector<float>().swap(early);
    }

    void take(Route &route, const float *interleaved, std::size_t frames, AudioServerCount count)
    {
        const qint64 now = route.clock.elapsed();
        const qint64 last = route.lastDataMs.exchange(now, std::memory_order_relaxed);
        if (route.keepsWallClock) {
            route.timeline.setFarSideHeldBackMs(route.farSideHeldBackMs(now, tap ? tap->readerThread() : 0));
            route.timeline.takeMicrophone(interleaved, frames, last, now, count);
        } else {
            processor->process(interleaved, frames);
        }
    }
};

// What a feed is made with; copied to the workers that connect again.
struct AudioCaptureService::FeedSetup
{
    std::shared_ptr<Route> route;
    MeetingAudioMixer *mixer = nullptr;
    AudioWavWriter *writer = nullptr;
    SpeechBufferCallback onSpeechBuffer;
    AudioSamplesCallback onAudioSamples;
    bool systemAudio = false;
    // On the stream's audio thread, when it went away after the capture was
    // taken on.
    std::function<void(const Feed *, const QString &)> onLoss;
};

struct AudioCaptureService::Capture
{
    std::uint64_t generation = 0;
    ServerTrouble serverTrouble = ServerTrouble::endsTheCapture;
    FeedSetup setup;
    // Set by open() on its thread, then the owner's thread's alone.
    std::shared_ptr<Feed> feed;
    // Why the server gave no streams.
    std::optional<AudioCaptureError> openError;
    // A stop or another start came first: the worker asks the server no more.
    std::atomic<bool> abandoned{false};
};

struct AudioCaptureService::OwnerLink
{
    std::mutex lock;
    AudioCaptureService *owner = nullptr; // null once the service is gone
};

AudioCaptureService::AudioCaptureService(QObject *parent)
    : QObject(parent)
    , m_watchdog(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_link(std::make_shared<OwnerLink>())
{
    m_link->owner = this;
    // As often as a turn deadline wants to be looked at: a later look is
    // taken for this thread held back.
    m_watchdog->setInterval(int(std::min<qint64>(maximumSilentGapMs / 8, ZidiTurnDeadline::lookEveryMs)));
    connect(m_watchdog, &QTimer::timeout, this, &AudioCaptureService::checkForSilentGap);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &AudioCaptureService::reconnect);
}

AudioCaptureService::~AudioCaptureService()
{
    {
        std::lock_guard lock(m_link->lock);
        m_link->owner = nullptr;
    }
    // Told to no one: the owner destroying this may be half gone itself.
    blockSignals(true);
    stopCapture();
}

MicrophoneAuthorizationStatus AudioCaptureService::microphoneAuthorizationStatus()
{
    return microphoneStatusOf(AudioRecordStream::queryServerDefaults());
}

bool AudioCaptureService::mayRecord(MicrophoneAuthorizationStatus status)
{
    return status == MicrophoneAuthorizationStatus::authorized || status == MicrophoneAuthorizationStatus::notDetermined;
}

QFuture<SoundServerState> AudioCaptureService::querySoundServer()
{
    static std::mutex lock;
    static QFuture<SoundServerState> running;
    std::lock_guard guard(lock);
    if (!running.isFinished())
        return running;
    running = onSoundServerPool([] {
        const AudioRecordStream::ServerDefaults defaults = AudioRecordStream::queryServerDefaults();
        return SoundServerState{microphoneStatusOf(defaults), defaults.hasOutput()};
    });
    return running;
}

std::shared_ptr<AudioCaptureService::Capture> AudioCaptureService::prepare(bool captureSystemAudio,
                                                                           SpeechBufferCallback onSpeechBuffer,
                                                                           AudioSamplesCallback onAudioSamples,
                                                                           ServerTrouble serverTrouble)
{
    auto capture = std::make_shared<Capture>();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_generation;
    }
    capture->generation = generation;
    capture->serverTrouble = serverTrouble;
    FeedSetup &setup = capture->setup;
    setup.route = std::make_shared<Route>(serverTrouble == ServerTrouble::waitsForTheServer, m_mixer);
    setup.mixer = &m_mixer;
    setup.writer = &m_writer;
    setup.onSpeechBuffer = std::move(onSpeechBuffer);
    setup.onAudioSamples = std::move(onAudioSamples);
    setup.systemAudio = captureSystemAudio;
    // On the audio thread; the link drops it once the service is gone.
    setup.onLoss = [link = m_link, generation](const Feed *feed, const QString &reason) {
        std::lock_guard lock(link->lock);
        if (AudioCaptureService *owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, generation, feed, reason] { owner->handleStreamLoss(generation, feed, reason); },
                Qt::QueuedConnection);
    };
    return capture;
}

void AudioCaptureService::armFirstAudio(const std::shared_ptr<Capture> &capture)
{
    Route &route = *capture->setup.route;
    std::lock_guard routeLock(route.lock);
    if (!route.installed)
        return;
    route.onFirstAudio = [link = m_link, generation = capture->generation] {
        // On an audio thread: the owner hears of it on its own.
        std::lock_guard lock(link->lock);
        if (AudioCaptureService *owner = link->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, generation] {
                    {
                        std::lock_guard guard(owner->m_lock);
                        if (!owner->m_capture || owner->m_capture->generation != generation)
                            return;
                    }
                    Q_EMIT owner->firstAudioArrived();
                },
                Qt::QueuedConnection);
    };
    // Audio that came while the capture was being taken on counts too.
    if (route.lastDataMs.load(std::memory_order_relaxed) >= 0)
        route.tellFirstAudio();
}

ZidiExpected<std::shared_ptr<AudioCaptureService::Feed>, AudioCaptureError>
AudioCaptureService::openFeed(const FeedSetup &setup, bool becomesCurrent, const std::atomic<bool> &abandoned)
{
    using Kind = AudioCaptureError::Kind;
    auto feed = std::make_shared<Feed>();
    if (auto error = feed->stream.open(AudioRecordStream::Source::DefaultSource))
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, *error});
    const AudioRecordStream::Format format = feed->stream.format();
    feed->rate = format.sampleRate;
    feed->channels = format.channels;
    if (!(format.sampleRate > 0.0) || format.channels <= 0)
        return zidiUnexpected(AudioCaptureError{Kind::invalidInputFormat, {}});
    // Used by the microphone's thread only once the capture is taken on.
    feed->processor.emplace(format.sampleRate, format.channels, *setup.mixer, *setup.writer, setup.onSpeechBuffer,
                            setup.onAudioSamples);
    if (!feed->processor->isValid())
        return zidiUnexpected(AudioCaptureError{Kind::converterCreationFailed, {}});

    const std::shared_ptr<Route> route = setup.route;
    Feed *raw = feed.get();
    // A system tap that cannot start is no error: the meeting goes on with
    // the microphone alone.
    if (setup.systemAudio && !abandoned) {
        auto tap = std::make_unique<SystemAudioTapCapture>();
        MeetingAudioMixer *mixer = setup.mixer;
        if (tap->start([route, mixer, raw](std::span<const float> samples, double rate, AudioServerCount count) {
                std::lock_guard lock(route->lock);
                if (!route->open || !route->installed || route->current != raw)
                    return;
                route->farSideQueuedSeconds = Route::freshSeconds(count, rate);
                const qint64 now = route->clock.elapsed();
                route->lastFarSideMs = now;
                route->farSideTurn.reset();
                if (route->keepsWallClock)
                    route->timeline.takeFarSide(raw, samples, rate, raw->tap->serverQueueFrames(), count, now);
                else
                    mixer->ingestRemote(samples, rate);
            }))
            raw->tap = std::move(tap);
    }
    if (abandoned)
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, {}});
    feed->startedMs = route->clock.elapsed();
    if (becomesCurrent) {
        std::lock_guard lock(route->lock);
        raw->becomeCurrent(*route);
    }
    auto error = raw->stream.start(
        [route, raw](const float *interleaved, std::size_t frames, AudioServerCount count) {
            std::lock_guard lock(route->lock);
            if (route->open && route->current == raw)
                raw->deliver(*route, interleaved, frames, count);
        },
        [route, onLoss = setup.onLoss, raw](const QString &reason) {
            {
                std::lock_guard lock(route->lock);
                if (!route->installed) {
                    // The start says why, once it is taken on.
                    if (route->current == raw && !route->earlyFailure)
                        route->earlyFailure = reason;
                    return;
                }
                raw->lost = true;
            }
            onLoss(raw, reason);
        },
        microphoneFragmentMs);
    if (error)
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, *error});
    return feed;
}

void AudioCaptureService::open(Capture &capture)
{
    ZidiExpected<std::shared_ptr<Feed>, AudioCaptureError> opened = openFeed(capture.setup, true, capture.abandoned);
    if (opened)
        capture.feed = *opened;
    else
        capture.openError = opened.error();
}

AudioCaptureService::StartOutcome AudioCaptureService::startCapture(const QString &wavFilePath,
                                                                    bool captureSystemAudio,
                                                                    SpeechBufferCallback onSpeechBuffer,
                                                                    AudioSamplesCallback onAudioSamples,
                                                                    ServerTrouble serverTrouble)
{
    stopCapture();
    const std::shared_ptr<Capture> capture =
        prepare(captureSystemAudio, std::move(onSpeechBuffer), std::move(onAudioSamples), serverTrouble);
    open(*capture);
    StartOutcome outcome = install(capture, wavFilePath);
    armFirstAudio(capture);
    return outcome;
}

QFuture<AudioCaptureService::StartOutcome>
AudioCaptureService::startCaptureInBackground(const QString &wavFilePath, bool captureSystemAudio,
                                              SpeechBufferCallback onSpeechBuffer, AudioSamplesCallback onAudioSamples,
                                              ServerTrouble serverTrouble)
{
    stopCapture();
    const std::shared_ptr<Capture> capture =
        prepare(captureSystemAudio, std::move(onSpeechBuffer), std::move(onAudioSamples), serverTrouble);
    {
        std::lock_guard lock(m_lock);
        m_starting = capture;
    }
    auto answer = std::make_shared<QPromise<StartOutcome>>();
    answer->start();
    QFuture<StartOutcome> answered = answer->future();
    zidiWhenEnded(onSoundServerPool([capture] {
                      open(*capture);
                      return true;
                  }),
                  this, [this, capture, answer, wavFilePath](const std::optional<bool> &) {
                      bool current = false;
                      {
                          std::lock_guard lock(m_lock);
                          current = m_starting == capture;
                          if (current)
                              m_starting.reset();
                      }
                      // A capture not taken on closes its streams as it goes.
                      if (current && !capture->abandoned)
                          answer->addResult(install(capture, wavFilePath));
                      answer->finish();
                      // After the answer: the owner learns that the capture
                      // runs before it hears of its audio.
                      if (current)
                          armFirstAudio(capture);
                  });
    return answered;
}

AudioCaptureService::StartOutcome AudioCaptureService::install(const std::shared_ptr<Capture> &capture,
                                                               const QString &wavFilePath)
{
    using Kind = AudioCaptureError::Kind;
    if (capture->openError)
        return zidiUnexpected(*capture->openError);
    const std::shared_ptr<Feed> feed = capture->feed;

    const std::uint64_t generation = capture->generation;
    if (!wavFilePath.isEmpty()) {
        const QString folder = QFileInfo(wavFilePath).absolutePath();
        if (!ZidiPaths::ensureDirectory(folder))
            return zidiUnexpected(AudioCaptureError{
                Kind::wavFileCreationFailed,
                zidiText(QStringLiteral("the folder \"%1\" cannot be created.").arg(folder),
                         QStringLiteral("\"%1\" klasörü oluşturulamadı.").arg(folder))});
        const auto onWriteFailure = [this, generation](int error) {
            // On the writer thread: the stop must run on the owner's thread.
            QMetaObject::invokeMethod(
                this, [this, generation, error] { handleStreamFailure(generation, writeFailureText(error)); },
                Qt::QueuedConnection);
        };
        if (auto error = m_writer.open(wavFilePath, onWriteFailure))
            return zidiUnexpected(AudioCaptureError{
                Kind::wavFileCreationFailed,
                zidiText(QStringLiteral("\"%1\" cannot be written (%2).").arg(wavFilePath, *error),
                         QStringLiteral("\"%1\" dosyasına yazılamıyor (%2).").arg(wavFilePath, *error))});
    }
    m_mixer.reset(capture->setup.systemAudio);
    m_mixer.setSystemAudioActive(feed->tap != nullptr);
    Route &route = *capture->setup.route;
    {
        std::lock_guard lock(route.lock);
        if (route.earlyFailure) {
            const QString reason = *route.earlyFailure;
            m_writer.close();
            m_mixer.reset(false);
            return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, reason});
        }
        route.installed = true;
    }
    {
        std::lock_guard lock(m_lock);
        m_capture = capture;
        m_outputPath = wavFilePath.isEmpty() ? std::nullopt : std::optional<QString>(wavFilePath);
    }
    m_feedSinceMs = feed->startedMs;
    m_failedReconnects = 0;
    m_waitingSinceMs = 0;
    m_watchdog->start();
    return feed->tap != nullptr;
}

QFuture<AudioCaptureStopResult> AudioCaptureService::finishCapture()
{
    if (m_drain)
        return m_drain->future();
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard lock(m_lock);
        capture = m_capture;
    }
    if (!capture || !capture->feed)
        return QtFuture::makeReadyFuture(stopCapture());
    Route &route = *capture->setup.route;
    // The stop's moment is when it was asked for: an audio thread starved
    // of the processor may keep the lock for seconds.
    const qint64 now = route.clock.elapsed();
    std::unique_lock lock(route.lock);
    Feed &feed = *capture->feed;
    const bool microphoneDone = feed.lost
        || Route::keepsPace(now, route.lastDataMs.load(std::memory_order_relaxed), route.microphoneQueuedSeconds);
    const bool farSideDone = !feed.tap || feed.tap->isLost()
        || Route::keepsPace(now, route.lastFarSideMs, route.farSideQueuedSeconds);
    if (microphoneDone && farSideDone) {
        lock.unlock();
        return QtFuture::makeReadyFuture(stopCapture());
    }
    qCInfo(lcAudioCapture) << "capture stops once the sound server has sent what it recorded until now";
    m_reconnectTimer->stop();
    m_drain = std::make_shared<QPromise<AudioCaptureStopResult>>();
    m_drain->start();
    const QFuture<AudioCaptureStopResult> stopped = m_drain->future();
    route.drainUntilMs = now;
    // Each side is told, on its audio thread, once what its server had
    // recorded until now has come; one whose server gave no count yet has
    // nothing to wait for. A side that keeps pace ends there too: what it
    // sends while the other is read on was recorded after the stop.
    const auto reached = [shared = capture->setup.route](bool Route::*side) {
        return [shared, side] {
            std::lock_guard guard(shared->lock);
            (*shared).*side = true;
            shared->tellDrainedIfDone();
        };
    };
    const qint64 ago = route.clock.elapsed() - now;
    const bool microphoneEnds = !feed.lost && feed.stream.endAt(ago, reached(&Route::microphoneDrained));
    const bool farSideEnds = feed.tap && !feed.tap->isLost() && feed.tap->endAt(ago, reached(&Route::farSideDrained));
    route.microphoneDrained = microphoneDone || !microphoneEnds;
    route.farSideDrained = farSideDone || !farSideEnds;
    route.onDrained = [link = m_link, generation = capture->generation] {
        // On an audio thread: the owner ends the capture on its own.
        std::lock_guard guard(link->lock);
        if (AudioCaptureService *owner = link->owner)
            QMetaObject::invokeMethod(owner, [owner, generation] { owner->endDrain(generation); },
                                      Qt::QueuedConnection);
    };
    route.tellDrainedIfDone();
    return stopped;
}

AudioCaptureStopResult AudioCaptureService::awaitFinish()
{
    if (!m_drain)
        return stopCapture();
    const QFuture<AudioCaptureStopResult> stopped = m_drain->future();
    while (m_drain) {
        bool drained = true;
        {
            std::lock_guard lock(m_lock);
            if (m_capture) {
                Route &route = *m_capture->setup.route;
                std::lock_guard routeLock(route.lock);
                drained = route.microphoneDrained && route.farSideDrained;
            }
        }
        if (drained) {
            stopCapture();
            break;
        }
        // The bounds, as the watchdog would look at them.
        checkDrain();
        if (m_drain)
            QThread::msleep(ZidiTurnDeadline::lookEveryMs / 4);
    }
    return stopped.result();
}

void AudioCaptureService::endDrain(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_drain || !m_capture || m_capture->generation != generation)
            return;
    }
    stopCapture();
}

void AudioCaptureService::checkDrain()
{
    std::uint64_t generation = 0;
    qint64 now = 0;
    qint64 since = 0;
    qint64 lastCame = 0;
    std::vector<pid_t> readers;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture)
            return;
        Route &route = *m_capture->setup.route;
        std::lock_guard routeLock(route.lock);
        generation = m_capture->generation;
        now = route.clock.elapsed();
        since = route.drainUntilMs;
        lastCame = std::max({since, route.lastDataMs.load(std::memory_order_relaxed), route.lastFarSideMs});
        if (m_capture->feed)
            readers = m_capture->feed->readers();
    }
    // A server that stopped sending, or one that sends for ever: the stop
    // ends with what came, and says so.
    const bool quiet = silentFor(lastCame, now, drainQuietMs, drainQuietMs * AudioRecordStream::wallClockFactor, readers);
    if (quiet || now - since > longestDrainMs) {
        m_drainOutOfTime = !quiet;
        endDrain(generation);
    }
}

AudioCaptureStopResult AudioCaptureService::stopCapture()
{
    m_watchdog->stop();
    m_reconnectTimer->stop();
    // An attempt still running finds the capture gone and is let go.
    m_reconnecting = false;
    const std::shared_ptr<QPromise<AudioCaptureStopResult>> drain = std::exchange(m_drain, nullptr);
    const bool outOfTime = std::exchange(m_drainOutOfTime, false);

    std::shared_ptr<Capture> capture;
    AudioCaptureStopResult result;
    {
        std::lock_guard lock(m_lock);
        capture = std::move(m_capture);
        result.wavFilePath = std::exchange(m_outputPath, std::nullopt);
        if (m_starting) {
            m_starting->abandoned = true;
            Route &route = *m_starting->setup.route;
            std::lock_guard routeLock(route.lock);
            route.open = false;
        }
        m_starting.reset();
    }
    std::uint64_t produced = 0;
    if (capture) {
        // No buffer is taken after this; what a resumed stream still held
        // goes in first, and a meeting stopped while it waits for the
        // server keeps the wait as silence. A drained capture ends at the
        // moment its stop was asked for.
        Route &route = *capture->setup.route;
        std::lock_guard lock(route.lock);
        const bool drained = route.drainUntilMs >= 0;
        result.cutShort = drained
            && (route.cutShort(route.microphoneDrained, route.lastDataMs.load(std::memory_order_relaxed),
                               route.microphoneQueuedSeconds)
                || route.cutShort(route.farSideDrained, route.lastFarSideMs, route.farSideQueuedSeconds));
        if (result.cutShort) {
            result.shortBecause = outOfTime ? AudioCaptureStopResult::ShortBecause::outOfTime
                                            : AudioCaptureStopResult::ShortBecause::serverSentNoMore;
            result.unreadSeconds = std::max({0.0, route.microphoneQueuedSeconds, route.farSideQueuedSeconds});
        }
        if (capture->feed && route.current == capture->feed.get())
            capture->feed->finish(route, drained ? route.drainUntilMs : route.clock.elapsed());
        route.open = false;
        produced = route.producedBefore + (capture->feed ? capture->feed->processor->producedSamples() : 0);
    }
    // The mixer keeps who spoke when until the next capture starts: a
    // meeting's last sentences may be heard after its stop.
    result.systemAudioCaptured = capture && m_mixer.isSystemAudioActive();
    // Joins the audio threads; never waits on the server.
    if (capture)
        capture->feed.reset();
    // Every buffer handed over before reaches the file, then it is closed.
    const std::uint64_t inFile = m_writer.close();
    // What was recorded: a stalled server adds no time to a dictation, and
    // a meeting's wait is in its samples as silence.
    const std::uint64_t samples = result.wavFilePath ? inFile : produced;
    result.durationSeconds = double(samples) / targetSampleRate;
    if (capture)
        setWaiting(false);
    if (drain) {
        if (result.cutShort)
            qCWarning(lcAudioCapture) << "capture stopped before the sound server sent all it recorded until the stop";
        drain->addResult(result);
        drain->finish();
    }
    return result;
}

bool AudioCaptureService::isCapturing() const
{
    std::lock_guard lock(m_lock);
    return m_capture != nullptr;
}

bool AudioCaptureService::isSystemAudioTapActive() const
{
    return isCapturing() && m_mixer.isSystemAudioActive();
}

MeetingSpeaker AudioCaptureService::dominantSpeakerSnapshot() const
{
    return m_mixer.dominantSpeakerSnapshot();
}

MeetingSpeaker AudioCaptureService::takeDominantSpeakerSinceLastTake()
{
    return m_mixer.takeDominantSpeaker();
}

MeetingSpeaker AudioCaptureService::dominantSpeakerSinceLastTake() const
{
    return m_mixer.dominantSpeakerSinceLastTake();
}

std::optional<MeetingSpeaker> AudioCaptureService::dominantSpeakerBetween(double fromSeconds, double toSeconds) const
{
    return m_mixer.dominantSpeakerBetween(fromSeconds, toSeconds);
}

MeetingSpeakerLevels AudioCaptureService::speakerLevelsBetween(double fromSeconds, double toSeconds) const
{
    return m_mixer.speakerLevelsBetween(fromSeconds, toSeconds);
}

std::optional<double> AudioCaptureService::speechOnsetAfter(double fromSeconds) const
{
    return m_mixer.speechOnsetAfter(fromSeconds);
}

void AudioCaptureService::handleStreamFailure(std::uint64_t generation, const QString &reason)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_capture || m_capture->generation != generation)
            return; // that capture was already stopped or replaced
    }
    const AudioCaptureStopResult result = stopCapture();
    Q_EMIT captureFailed(AudioCaptureError{AudioCaptureError::Kind::captureInterrupted, reason}, result);
}


void AudioCaptureService::handleStreamLoss(std::uint64_t generation, const Feed *feed, const QString &reason)
{
    ServerTrouble trouble = ServerTrouble::endsTheCapture;
    qint64 now = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture || m_capture->generation != generation || m_capture->feed.get() != feed)
            return; // a capture or streams already let go
        trouble = m_capture->serverTrouble;
        now = m_capture->setup.route->clock.elapsed();
    }
    // Nothing more comes for a stop that reads what the server held.
    if (trouble == ServerTrouble::endsTheCapture || m_drain) {
        handleStreamFailure(generation, reason);
        return;
    }
    qCInfo(lcAudioCapture) << "capture waits for the sound server:" << reason;
    beginWaiting(now);
}

void AudioCaptureService::checkForSilentGap()
{
    if (m_drain) {
        checkDrain();
        return;
    }
    std::uint64_t generation = 0;
    ServerTrouble trouble = ServerTrouble::endsTheCapture;
    qint64 last = -1;
    qint64 now = 0;
    std::vector<pid_t> readers;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture)
            return;
        const Route &route = *m_capture->setup.route;
        last = route.lastDataMs.load(std::memory_order_relaxed);
        now = route.clock.elapsed();
        generation = m_capture->generation;
        trouble = m_capture->serverTrouble;
        if (m_capture->feed)
            readers = m_capture->feed->readers();
    }
    if (m_waiting && last > m_waitingSinceMs) {
        // Audio again, from the old streams or new ones.
        m_reconnectTimer->stop();
        m_failedReconnects = 0;
        setWaiting(false);
        return;
    }
    // New streams on an idle source may take a while for their first buffer.
    const bool firstBuffer = last < m_feedSinceMs;
    const qint64 limit = firstBuffer ? 2 * maximumSilentGapMs : maximumSilentGapMs;
    const qint64 ceiling =
        trouble == ServerTrouble::waitsForTheServer ? longestHeldBackMs : limit * AudioRecordStream::wallClockFactor;
    if (!silentFor(firstBuffer ? m_feedSinceMs : last, now, limit, ceiling, readers))
        return;
    if (trouble == ServerTrouble::waitsForTheServer) {
        beginWaiting(now);
        return;
    }
    handleStreamFailure(generation,
                        zidiText(QStringLiteral("the sound server sent no audio for %1 seconds.").arg(maximumSilentGapMs / 1000),
                                 QStringLiteral("ses sunucusu %1 saniyedir ses göndermiyor.").arg(maximumSilentGapMs / 1000)));
}

bool AudioCaptureService::silentFor(qint64 sinceMs, qint64 nowMs, qint64 limitMs, qint64 ceilingMs,
                                    const std::vector<pid_t> &readers)
{
    Silence &silence = m_silence;
    if (!silence.deadline || silence.sinceMs != sinceMs || silence.limitMs != limitMs || silence.ceilingMs != ceilingMs) {
        silence = {sinceMs, limitMs, ceilingMs, ZidiTurnDeadline(limitMs, ceilingMs, nowMs - sinceMs)};
        // This thread starved too (the whole app beside busy programs) looks
        // late, and may have held a lock a reader waits on meanwhile.
        silence.deadline->watchLookingThread(gettid());
    }
    // A reader waiting for a processor (the app starved beside busy
    // programs, at a low priority, or one that waits for another starved
    // of it), or held still, has audio to read: the server holds it and it
    // comes once the reader gets a turn, however late. Only time the
    // readers could have read counts.
    for (const pid_t reader : readers)
        silence.deadline->watch(reader);
    return silence.deadline->hasExpired();
}

void AudioCaptureService::beginWaiting(qint64 nowMs)
{
    if (!m_waiting)
        m_waitingSinceMs = nowMs;
    setWaiting(true);
    scheduleReconnect();
}

void AudioCaptureService::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    Q_EMIT waitingForAudioChanged(waiting);
}

void AudioCaptureService::scheduleReconnect()
{
    if (m_reconnecting || m_reconnectTimer->isActive())
        return;
    const int delay = std::min(longestReconnectDelayMs, firstReconnectDelayMs << std::min(m_failedReconnects, 8));
    m_reconnectTimer->start(delay);
}

void AudioCaptureService::reconnect()
{
    FeedSetup setup;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        // A stop reading what the old streams hold wants no new ones.
        if (!m_capture || !m_waiting || m_drain)
            return;
        setup = m_capture->setup;
        generation = m_capture->generation;
    }
    m_reconnecting = true;
    // The attempt waits on the server (a few seconds at most per exchange):
    // never on the owner's thread, and on the pool of the server's own, by
    // the path a start opens its streams with.
    soundServerPool().start([setup, generation, link = m_link] {
        static const std::atomic<bool> goesOn{false};
        std::shared_ptr<Feed> feed;
        QString error;
        ZidiExpected<std::shared_ptr<Feed>, AudioCaptureError> opened = openFeed(setup, false, goesOn);
        if (opened)
            feed = *opened;
        else
            error = opened.error().description();
        std::lock_guard lock(link->lock);
        if (AudioCaptureService *owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, generation, feed, error] { owner->adoptFeed(generation, feed, error); },
                Qt::QueuedConnection);
    });
}

void AudioCaptureService::adoptFeed(std::uint64_t generation, std::shared_ptr<Feed> feed, const QString &error)
{
    std::shared_ptr<Feed> replaced;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture || m_capture->generation != generation)
            return; // stopped meanwhile: the new streams go
        m_reconnecting = false;
        if (!m_waiting || m_drain)
            return; // the old streams sent audio again, or are read to the stop
        if (!feed) {
            qCInfo(lcAudioCapture) << "sound server not back yet:" << error;
            ++m_failedReconnects;
            scheduleReconnect();
            return;
        }
        Route &route = *m_capture->setup.route;
        std::lock_guard routeLock(route.lock);
        if (route.lastDataMs.load(std::memory_order_relaxed) > m_waitingSinceMs)
            return; // the same
        // What the old streams held after a gap goes in before the old
        // processor is counted and let go.
        feed->becomeCurrent(route);
        if (m_capture->feed)
            route.producedBefore += m_capture->feed->processor->producedSamples();
        replaced = std::exchange(m_capture->feed, feed);
        m_feedSinceMs = route.clock.elapsed();
    }
    qCInfo(lcAudioCapture) << "capture connected again to the sound server";
    m_failedReconnects = 0;
    m_mixer.setSystemAudioActive(feed->tap != nullptr);
    // The old streams' connection is gone or useless: closing it waits on
    // no answer.
    replaced.reset();
}
