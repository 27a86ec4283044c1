#include "VozoZododCore/Audio/AudioCaptureService.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiText.h"
#include "VozoZododCore/Audio/AudioFormatConverter.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

// Larger deliveries from the server are processed in pieces of this size, so
// the buffers made at start always suffice and the audio thread never
// allocates.
constexpr std::size_t maximumChunkFrames = 4096;

float loudness(std::span<const float> samples)
{
    return VoiceActivityDetector::rmsToDecibels(VoiceActivityDetector::computeRMS(samples));
}

} // namespace

struct AudioCaptureService::Capture
{
    AudioRecordStream stream;
    std::optional<AudioFormatConverter> converter;
    int channels = 1;
    SpeechBufferCallback onSpeechBuffer;
    AudioSamplesCallback onAudioSamples;
    std::vector<float> output; // converted (and mixed) samples of one piece
    std::vector<float> remote; // system audio taken from the FIFO for it
    std::uint64_t generation = 0;
};

AudioCaptureService::AudioCaptureService(QObject *parent)
    : QObject(parent)
    , m_remoteScratch(remoteFifoCapacity)
{
}

AudioCaptureService::~AudioCaptureService()
{
    stopCapture();
}

MicrophoneAuthorizationStatus AudioCaptureService::microphoneAuthorizationStatus()
{
    const AudioRecordStream::ServerDefaults defaults = AudioRecordStream::queryServerDefaults();
    return defaults.reachable && !defaults.defaultSourceName.isEmpty() ? MicrophoneAuthorizationStatus::authorized
                                                                       : MicrophoneAuthorizationStatus::notDetermined;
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
    capture->converter.emplace(format.sampleRate, format.channels, maximumChunkFrames);
    if (!capture->converter->isValid())
        return zidiUnexpected(AudioCaptureError{Kind::converterCreationFailed, {}});
    capture->channels = format.channels;
    const std::size_t capacity = AudioFormatConverter::outputCapacity(format.sampleRate, maximumChunkFrames);
    capture->output.resize(capacity);
    capture->remote.resize(capacity);
    capture->onSpeechBuffer = std::move(onSpeechBuffer);
    capture->onAudioSamples = std::move(onAudioSamples);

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
        ingestRemoteSystemSamples(samples, rate);
    });

    Capture *raw = capture.get();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_generation;
        raw->generation = generation;
        m_capture = std::move(capture);
        m_outputPath = wavFilePath.isEmpty() ? std::nullopt : std::optional<QString>(wavFilePath);
        m_startedAt.start();
        m_systemAudioActive = tapStarted;
        m_remoteFifo.clear();
        m_latestMicDb = VoiceActivityDetector::silenceFloorDb;
        m_latestRemoteDb = VoiceActivityDetector::silenceFloorDb;
    }

    auto error = raw->stream.start(
        [this, raw](const float *interleaved, std::size_t frames) { processMicBuffer(*raw, interleaved, frames); },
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
        result.systemAudioCaptured = std::exchange(m_systemAudioActive, false);
        startedAt = m_startedAt;
        m_startedAt.invalidate();
        m_remoteFifo.clear();
    }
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
    std::lock_guard lock(m_lock);
    return m_systemAudioActive;
}

MeetingSpeaker AudioCaptureService::dominantSpeakerSnapshot() const
{
    std::lock_guard lock(m_lock);
    return dominantSpeaker(m_systemAudioActive, m_latestMicDb, m_latestRemoteDb);
}

float AudioCaptureService::mixSample(float mic, float remote)
{
    return std::clamp(mic + remote * remoteGain, -1.0f, 1.0f);
}

std::size_t AudioCaptureService::decimatedLength(std::size_t count, double sourceRate)
{
    if (count == 0 || !(sourceRate > 0.0))
        return 0;
    const double step = sourceRate / targetSampleRate;
    const double length = std::floor(double(count) / step);
    return length < 1.0 ? 1 : std::size_t(std::min(length, 1e15));
}

std::size_t AudioCaptureService::decimateToTarget(std::span<const float> in, double sourceRate, std::span<float> out)
{
    const std::size_t length = decimatedLength(in.size(), sourceRate);
    // Only the newest out.size() samples are produced when the room is short.
    const std::size_t produced = std::min(length, out.size());
    const std::size_t first = length - produced;
    const double step = sourceRate / targetSampleRate;
    const std::size_t last = in.size() - 1;
    for (std::size_t i = 0; i < produced; ++i) {
        const double position = std::floor(step * double(first + i));
        out[i] = in[std::min(last, std::size_t(position))];
    }
    return produced;
}

MeetingSpeaker AudioCaptureService::dominantSpeaker(bool systemAudioActive, float micDb, float remoteDb)
{
    if (!systemAudioActive || remoteDb <= speakerSilenceDb)
        return MeetingSpeaker::me;
    if (micDb <= speakerSilenceDb)
        return MeetingSpeaker::remote;
    if (std::fabs(micDb - remoteDb) < 6.0f)
        return MeetingSpeaker::mixed;
    return remoteDb > micDb ? MeetingSpeaker::remote : MeetingSpeaker::me;
}

void AudioCaptureService::processMicBuffer(Capture &capture, const float *interleaved, std::size_t frames)
{
    const double inputRate = capture.converter->inputSampleRate();
    while (frames > 0) {
        const std::size_t piece = std::min(frames, maximumChunkFrames);
        const std::size_t capacity = AudioFormatConverter::outputCapacity(inputRate, piece);
        const std::size_t n = capture.converter->convert(interleaved, piece,
                                                         std::span<float>(capture.output.data(), capacity));
        if (interleaved)
            interleaved += piece * std::size_t(capture.channels);
        frames -= piece;
        if (n == 0)
            continue;

        const std::span<float> samples(capture.output.data(), n);
        const float micDb = loudness(samples);
        std::size_t taken = 0;
        {
            std::lock_guard lock(m_lock);
            m_latestMicDb = micDb;
            if (m_systemAudioActive && !m_remoteFifo.isEmpty())
                taken = m_remoteFifo.take(std::span<float>(capture.remote.data(), n));
        }
        // Microphone samples beyond what the system side had stay unmixed.
        for (std::size_t i = 0; i < taken; ++i)
            samples[i] = mixSample(samples[i], capture.remote[i]);

        if (capture.onSpeechBuffer)
            capture.onSpeechBuffer(samples);
        if (capture.onAudioSamples)
            capture.onAudioSamples(samples, double(n) / targetSampleRate);
        m_writer.append(samples);
    }
}

void AudioCaptureService::ingestRemoteSystemSamples(std::span<const float> samples, double sourceRate)
{
    if (samples.empty() || !(sourceRate > 0.0))
        return;
    const std::size_t n = decimateToTarget(samples, sourceRate, m_remoteScratch);
    const std::span<const float> decimated(m_remoteScratch.data(), n);
    const float remoteDb = loudness(decimated);
    std::lock_guard lock(m_lock);
    m_latestRemoteDb = remoteDb;
    m_remoteFifo.append(decimated);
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
