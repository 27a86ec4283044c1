#include "VozoZododCore/Audio/AudioCaptureService.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiText.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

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
    AudioRecordStream stream;
    std::optional<AudioTapProcessor> processor;
    std::uint64_t generation = 0;
    // Monotonic time since `clock` started, of the last buffer the server
    // sent; -1 before the first one.
    QElapsedTimer clock;
    std::atomic<qint64> lastDataMs{-1};
};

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
    const AudioRecordStream::ServerDefaults defaults = AudioRecordStream::queryServerDefaults();
    const bool hasInput = defaults.reachable && !defaults.defaultSourceName.isEmpty() && !defaults.defaultSourceIsMonitor;
    return hasInput ? MicrophoneAuthorizationStatus::authorized : MicrophoneAuthorizationStatus::notDetermined;
}

QFuture<bool> AudioCaptureService::requestMicrophonePermission()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise] {
        const MicrophoneAuthorizationStatus status = microphoneAuthorizationStatus();
        promise->addResult(status == MicrophoneAuthorizationStatus::authorized
                           || status == MicrophoneAuthorizationStatus::notDetermined);
        promise->finish();
    });
    return future;
}

ZidiExpected<bool, AudioCaptureError> AudioCaptureService::startCapture(const QString &wavFilePath,
                                                                        bool captureSystemAudio,
                                                                        SpeechBufferCallback onSpeechBuffer,
                                                                        AudioSamplesCallback onAudioSamples)
{
    using Kind = AudioCaptureError::Kind;
    stopCapture();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_generation;
    }

    auto capture = std::make_unique<Capture>();
    if (auto error = capture->stream.open(AudioRecordStream::Source::DefaultSource))
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, *error});
    const AudioRecordStream::Format format = capture->stream.format();
    if (!(format.sampleRate > 0.0) || format.channels <= 0)
        return zidiUnexpected(AudioCaptureError{Kind::invalidInputFormat, {}});
    capture->processor.emplace(format.sampleRate, format.channels, m_mixer, m_writer, std::move(onSpeechBuffer),
                               std::move(onAudioSamples));
    if (!capture->processor->isValid())
        return zidiUnexpected(AudioCaptureError{Kind::converterCreationFailed, {}});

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

    // A system tap that cannot start is no error: the meeting goes on with
    // the microphone alone.
    const bool tapStarted = captureSystemAudio && m_systemTap.start([this](std::span<const float> samples, double rate) {
        m_mixer.ingestRemote(samples, rate);
    });
    m_mixer.reset(tapStarted);

    Capture *raw = capture.get();
    raw->generation = generation;
    raw->clock.start();
    {
        std::lock_guard lock(m_lock);
        m_capture = std::move(capture);
        m_outputPath = wavFilePath.isEmpty() ? std::nullopt : std::optional<QString>(wavFilePath);
    }

    auto error = raw->stream.start(
        [this, raw, generation](const float *interleaved, std::size_t frames) {
            const bool first = raw->lastDataMs.exchange(raw->clock.elapsed(), std::memory_order_relaxed) < 0;
            raw->processor->process(interleaved, frames);
            if (first) {
                // On the audio thread: the owner hears of it on its own.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        {
                            std::lock_guard lock(m_lock);
                            if (!m_capture || m_capture->generation != generation)
                                return;
                        }
                        Q_EMIT firstAudioArrived();
                    },
                    Qt::QueuedConnection);
            }
        },
        [this, generation](const QString &reason) {
            // On the audio thread: the stop must run on the owner's thread.
            QMetaObject::invokeMethod(
                this, [this, generation, reason] { handleStreamFailure(generation, reason); },
                Qt::QueuedConnection);
        },
        microphoneFragmentMs);
    if (error) {
        stopCapture();
        return zidiUnexpected(AudioCaptureError{Kind::engineStartFailed, *error});
    }
    m_watchdog->start();
    return tapStarted;
}

AudioCaptureStopResult AudioCaptureService::stopCapture()
{
    m_watchdog->stop();
    m_systemTap.stop();

    std::unique_ptr<Capture> capture;
    AudioCaptureStopResult result;
    {
        std::lock_guard lock(m_lock);
        capture = std::move(m_capture);
        result.wavFilePath = std::exchange(m_outputPath, std::nullopt);
    }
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
