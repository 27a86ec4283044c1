#include "VozoZododCore/Audio/AudioCaptureService.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"
#include "RedaZav/Localization/ZidiText.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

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

} // namespace

struct AudioCaptureService::Capture
{
    ~Capture()
    {
        // The audio threads call into what follows: they end first.
        systemTap.stop();
        stream.stop();
    }

    AudioRecordStream stream;
    AudioRecordStream::Format format;
    // A meeting's system audio, running when `systemAudio` is set.
    SystemAudioTapCapture systemTap;
    bool systemAudio = false;
    // Why the server opened no stream.
    std::optional<QString> openError;
    // A stop or another start came first: the worker asks the server no more.
    std::atomic<bool> abandoned{false};
    std::uint64_t generation = 0;
    // Monotonic time since `clock` started, of the last buffer the server
    // sent; -1 before the first one.
    QElapsedTimer clock;
    std::atomic<qint64> lastDataMs{-1};

    // Set once the owner's thread has taken the capture on; from then on
    // `processor` and `mixer` stay as they are until the streams stop.
    std::atomic<bool> installed{false};
    std::optional<AudioTapProcessor> processor;
    MeetingAudioMixer *mixer = nullptr;
    // Guards what the microphone's thread and the owner's thread share
    // before the capture is taken on.
    std::mutex gate;
    std::function<void(const QString &)> onFailure;
    std::optional<QString> earlyFailure;
    // Set before the capture is taken on; called once, by whichever thread
    // first sees the microphone's audio reach a capture taken on.
    std::function<void()> onFirstAudio;
    std::atomic<bool> firstAudioTold{false};
    // The microphone's buffers that came before; the microphone's thread
    // alone touches them once the capture is taken on.
    std::vector<float> waiting;
    std::size_t waitingFrames = 0;

    // The microphone's thread.
    void deliver(const float *interleaved, std::size_t frames)
    {
        lastDataMs.store(clock.elapsed(), std::memory_order_relaxed);
        if (!installed.load(std::memory_order_acquire)) {
            std::lock_guard lock(gate);
            if (!installed.load(std::memory_order_relaxed)) {
                keep(interleaved, frames);
                return;
            }
        }
        if (waitingFrames > 0) {
            processor->process(waiting.data(), waitingFrames);
            waitingFrames = 0;
            waiting = {};
        }
        processor->process(interleaved, frames);
        tellFirstAudio();
    }

    void tellFirstAudio()
    {
        if (!firstAudioTold.exchange(true, std::memory_order_acq_rel) && onFirstAudio)
            onFirstAudio();
    }

    void keep(const float *interleaved, std::size_t frames)
    {
        // Buffers of a minute at most: a capture that is not taken on by
        // then is let go anyway.
        const std::size_t width = std::size_t(std::max(format.channels, 1));
        if (waitingFrames + frames > std::size_t(std::max(format.sampleRate, 1.0) * 60.0))
            return;
        if (interleaved)
            waiting.insert(waiting.end(), interleaved, interleaved + frames * width);
        else
            waiting.resize(waiting.size() + frames * width, 0.0f); // a hole is silence
        waitingFrames += frames;
    }

    // The system audio's thread.
    void deliverRemote(std::span<const float> samples, double rate)
    {
        if (installed.load(std::memory_order_acquire))
            mixer->ingestRemote(samples, rate);
    }

    // The microphone's thread.
    void fail(const QString &reason)
    {
        std::lock_guard lock(gate);
        if (onFailure)
            onFailure(reason);
        else
            earlyFailure = reason;
    }
};

namespace {

// Every exchange with the sound server made off the GUI thread runs here:
// a server that stops answering holds these threads, never the shared
// pool's, which the keyring, the recogniser and the paste need meanwhile.
QThreadPool &soundServerPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(4);
        return true;
    }();
    Q_UNUSED(sized)
    return pool;
}

template <typename Work>
auto onSoundServerPool(Work work) -> QFuture<decltype(work())>
{
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    soundServerPool().start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

MicrophoneAuthorizationStatus microphoneStatusOf(const AudioRecordStream::ServerDefaults &defaults)
{
    return defaults.hasInput() ? MicrophoneAuthorizationStatus::authorized : MicrophoneAuthorizationStatus::notDetermined;
}

} // namespace

AudioCaptureService::AudioCaptureService(QObject *parent)
    : QObject(parent)
    , m_watchdog(new QTimer(this))
{
    m_watchdog->setInterval(maximumSilentGapMs / 8);
    connect(m_watchdog, &QTimer::timeout, this, &AudioCaptureService::checkForSilentGap);
}

AudioCaptureService::~AudioCaptureService()
{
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

void AudioCaptureService::open(Capture &capture, bool captureSystemAudio)
{
    Capture *raw = &capture;
    if (auto error = raw->stream.open(AudioRecordStream::Source::DefaultSource)) {
        raw->openError = *error;
        return;
    }
    raw->format = raw->stream.format();
    // A system tap that cannot start is no error: the meeting goes on with
    // the microphone alone.
    if (captureSystemAudio && !raw->abandoned)
        raw->systemAudio = raw->systemTap.start(
            [raw](std::span<const float> samples, double rate) { raw->deliverRemote(samples, rate); });
    if (raw->abandoned)
        return;
    raw->clock.start();
    if (auto error = raw->stream.start([raw](const float *interleaved,
                                             std::size_t frames) { raw->deliver(interleaved, frames); },
                                       [raw](const QString &reason) { raw->fail(reason); }, microphoneFragmentMs))
        raw->openError = *error;
}

AudioCaptureService::StartOutcome AudioCaptureService::startCapture(const QString &wavFilePath,
                                                                    bool captureSystemAudio,
                                                                    SpeechBufferCallback onSpeechBuffer,
                                                                    AudioSamplesCallback onAudioSamples)
{
    stopCapture();
    auto capture = std::make_shared<Capture>();
    {
        std::lock_guard lock(m_lock);
        capture->generation = ++m_generation;
    }
    open(*capture, captureSystemAudio);
    return install(capture, wavFilePath, std::move(onSpeechBuffer), std::move(onAudioSamples));
}

QFuture<AudioCaptureService::StartOutcome>
AudioCaptureService::startCaptureInBackground(const QString &wavFilePath, bool captureSystemAudio,
                                              SpeechBufferCallback onSpeechBuffer, AudioSamplesCallback onAudioSamples)
{
    stopCapture();
    auto capture = std::make_shared<Capture>();
    {
        std::lock_guard lock(m_lock);
        capture->generation = ++m_generation;
        m_starting = capture;
    }
    auto answer = std::make_shared<QPromise<StartOutcome>>();
    answer->start();
    QFuture<StartOutcome> answered = answer->future();
    zidiWhenEnded(onSoundServerPool([capture, captureSystemAudio] {
                      open(*capture, captureSystemAudio);
                      return true;
                  }),
                  this,
                  [this, capture, answer, wavFilePath, onSpeechBuffer = std::move(onSpeechBuffer),
                   onAudioSamples = std::move(onAudioSamples)](const std::optional<bool> &) mutable {
                      bool current = false;
                      {
                          std::lock_guard lock(m_lock);
                          current = m_starting == capture;
                          if (current)
                              m_starting.reset();
                      }
                      // A capture not taken on closes its streams as it goes.
                      if (current && !capture->abandoned)
                          answer->addResult(
                              install(capture, wavFilePath, std::move(onSpeechBuffer), std::move(onAudioSamples)));
                      answer->finish();
                  });
    return answered;
}

AudioCaptureService::StartOutcome AudioCaptureService::install(const std::shared_ptr<Capture> &capture,
                                                               const QString &wavFilePath,
                                                               SpeechBufferCallback onSpeechBuffer,
                                                               AudioSamplesCallback onAudioSamples)
{
    using Kind = AudioCaptureError::Kind;
    if (capture->openError)
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, *capture->openError});
    const AudioRecordStream::Format format = capture->format;
    if (!(format.sampleRate > 0.0) || format.channels <= 0)
        return zidiUnexpected(AudioCaptureError{Kind::invalidInputFormat, {}});
    // Read by the microphone's thread only once `installed` is set.
    capture->processor.emplace(format.sampleRate, format.channels, m_mixer, m_writer, std::move(onSpeechBuffer),
                               std::move(onAudioSamples));
    if (!capture->processor->isValid())
        return zidiUnexpected(AudioCaptureError{Kind::converterCreationFailed, {}});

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
    m_mixer.reset(capture->systemAudio);
    {
        std::lock_guard lock(capture->gate);
        if (capture->earlyFailure) {
            const QString reason = *capture->earlyFailure;
            m_writer.close();
            m_mixer.reset(false);
            return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, reason});
        }
        capture->onFailure = [this, generation](const QString &reason) {
            // On the audio thread: the stop must run on the owner's thread.
            QMetaObject::invokeMethod(
                this, [this, generation, reason] { handleStreamFailure(generation, reason); }, Qt::QueuedConnection);
        };
        capture->onFirstAudio = [this, generation] {
            // On the audio thread: the owner hears of it on its own.
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    {
                        std::lock_guard guard(m_lock);
                        if (!m_capture || m_capture->generation != generation)
                            return;
                    }
                    Q_EMIT firstAudioArrived();
                },
                Qt::QueuedConnection);
        };
        capture->mixer = &m_mixer;
        capture->installed.store(true, std::memory_order_release);
    }
    {
        std::lock_guard lock(m_lock);
        m_capture = capture;
        m_outputPath = wavFilePath.isEmpty() ? std::nullopt : std::optional<QString>(wavFilePath);
    }
    // Audio that came while the capture was being taken on counts too.
    if (capture->lastDataMs.load(std::memory_order_relaxed) >= 0)
        capture->tellFirstAudio();
    m_watchdog->start();
    return capture->systemAudio;
}

AudioCaptureStopResult AudioCaptureService::stopCapture()
{
    m_watchdog->stop();

    std::shared_ptr<Capture> capture;
    AudioCaptureStopResult result;
    {
        std::lock_guard lock(m_lock);
        capture = std::move(m_capture);
        result.wavFilePath = std::exchange(m_outputPath, std::nullopt);
        if (m_starting)
            m_starting->abandoned = true;
        m_starting.reset();
    }
    if (capture)
        capture->systemTap.stop();
    result.systemAudioCaptured = m_mixer.isSystemAudioActive();
    m_mixer.reset(false);
    // Joins the audio thread: no buffer arrives after this.
    if (capture)
        capture->stream.stop();
    // Every buffer handed over before reaches the file, then it is closed.
    const std::uint64_t inFile = m_writer.close();
    // What was recorded, not how long we waited: a stalled server or a full
    // disk adds no time that holds no audio.
    const std::uint64_t samples = result.wavFilePath ? inFile
                                  : capture && capture->processor ? capture->processor->producedSamples()
                                                                  : 0;
    result.durationSeconds = double(samples) / targetSampleRate;
    return result;
}

bool AudioCaptureService::isCapturing() const
{
    std::lock_guard lock(m_lock);
    return m_capture != nullptr;
}

bool AudioCaptureService::isSystemAudioTapActive() const
{
    return m_mixer.isSystemAudioActive();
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

void AudioCaptureService::checkForSilentGap()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture)
            return;
        const qint64 last = m_capture->lastDataMs.load(std::memory_order_relaxed);
        const qint64 now = m_capture->clock.elapsed();
        // A new stream on an idle source may take a while for its first buffer.
        const bool stalled = last < 0 ? now > 2 * maximumSilentGapMs : now - last > maximumSilentGapMs;
        if (!stalled)
            return;
        generation = m_capture->generation;
    }
    handleStreamFailure(generation,
                        zidiText(QStringLiteral("the sound server sent no audio for %1 seconds.").arg(maximumSilentGapMs / 1000),
                                 QStringLiteral("ses sunucusu %1 saniyedir ses göndermiyor.").arg(maximumSilentGapMs / 1000)));
}
