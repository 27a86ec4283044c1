#include "VozoZododCore/Audio/AudioCaptureService.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiText.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

struct AudioCaptureService::Capture
{
    AudioRecordStream stream;
    std::optional<AudioTapProcessor> processor;
    std::uint64_t generation = 0;
};

AudioCaptureService::AudioCaptureService(QObject *parent) : QObject(parent) {}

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
        if (auto error = m_writer.open(wavFilePath))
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
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_generation;
        raw->generation = generation;
        m_capture = std::move(capture);
        m_outputPath = wavFilePath.isEmpty() ? std::nullopt : std::optional<QString>(wavFilePath);
        m_startedAt.start();
    }

    auto error = raw->stream.start(
        [raw](const float *interleaved, std::size_t frames) { raw->processor->process(interleaved, frames); },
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
    return tapStarted;
}

AudioCaptureStopResult AudioCaptureService::stopCapture()
{
    m_systemTap.stop();

    std::unique_ptr<Capture> capture;
    AudioCaptureStopResult result;
    QElapsedTimer startedAt;
    {
        std::lock_guard lock(m_lock);
        capture = std::move(m_capture);
        result.wavFilePath = std::exchange(m_outputPath, std::nullopt);
        startedAt = m_startedAt;
        m_startedAt.invalidate();
    }
    result.systemAudioCaptured = m_mixer.isSystemAudioActive();
    m_mixer.reset(false);
    // Joins the audio thread: no buffer arrives after this.
    if (capture)
        capture->stream.stop();
    // Every buffer handed over before reaches the file, then it is closed.
    m_writer.close();
    // A monotonic clock: the duration is never negative.
    result.durationSeconds = startedAt.isValid() ? double(startedAt.nsecsElapsed()) / 1e9 : 0.0;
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
