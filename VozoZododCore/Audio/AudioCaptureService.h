#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Audio/AudioCaptureError.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/RemoteSampleFifo.h"
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

enum class MicrophoneAuthorizationStatus { notDetermined, restricted, denied, authorized };

struct AudioCaptureStopResult
{
    std::optional<QString> wavFilePath;
    double durationSeconds = 0.0;
    bool systemAudioCaptured = false;

    friend bool operator==(const AudioCaptureStopResult &, const AudioCaptureStopResult &) = default;
};

Q_DECLARE_METATYPE(AudioCaptureStopResult)

// Records the microphone for a dictation or a meeting: every buffer from the
// sound server's default source is converted to 16 kHz mono float, mixed with
// the system audio when a meeting asks for it, handed to the two callbacks,
// and appended to a 16 kHz 16-bit mono WAV file by a writer thread.
//
// Owned by the dictation controller and used from its thread (start, stop,
// the state getters). The callbacks run on the audio thread with no lock
// held; receivers copy what they need and hop to their own thread. When the
// sound server or the source goes away mid-capture, the capture stops by
// itself (the WAV file is closed) and captureFailed() is emitted on the
// owner's thread. One lock guards the state shared with the audio threads.
class AudioCaptureService : public QObject
{
    Q_OBJECT

public:
    using SpeechBufferCallback = std::function<void(std::span<const float> samples)>;
    using AudioSamplesCallback = std::function<void(std::span<const float> samples, double durationSeconds)>;

    static constexpr double targetSampleRate = 16000.0;
    // System audio waiting to be mixed is kept for at most 1.5 s.
    static constexpr std::size_t remoteFifoCapacity = 24000;
    static constexpr float remoteGain = 0.85f;
    // Below this level a side counts as silent for the speaker snapshot.
    static constexpr float speakerSilenceDb = -44.0f;
    // Microphone buffers requested from the server, in milliseconds.
    static constexpr int microphoneFragmentMs = 20;

    explicit AudioCaptureService(QObject *parent = nullptr);
    ~AudioCaptureService() override;

    // Authorised when the sound server has a capture source; undetermined when
    // no server or source answers (the start then says why). This desktop has
    // no per-application microphone grant, so nothing is ever denied.
    static MicrophoneAuthorizationStatus microphoneAuthorizationStatus();
    // Asks off the calling thread; true unless the status is denied or
    // restricted: there is no one to ask, and a missing source is reported by
    // startCapture with its reason.
    static QFuture<bool> requestMicrophonePermission();

    // An empty path records no file. Returns whether system audio is captured.
    ZidiExpected<bool, AudioCaptureError> startCapture(const QString &wavFilePath, bool captureSystemAudio,
                                                       SpeechBufferCallback onSpeechBuffer,
                                                       AudioSamplesCallback onAudioSamples);
    // Returns once the WAV file is closed with every buffer captured before.
    AudioCaptureStopResult stopCapture();

    bool isCapturing() const;
    bool isSystemAudioTapActive() const;
    MeetingSpeaker dominantSpeakerSnapshot() const;

    // The pieces of the per-buffer road, exposed for tests and benchmarks.
    static float mixSample(float mic, float remote);
    // Sample-and-hold from `sourceRate` to 16 kHz into `out` (room for
    // decimatedLength); returns the count, 0 for no input or a rate ≤ 0.
    static std::size_t decimatedLength(std::size_t count, double sourceRate);
    static std::size_t decimateToTarget(std::span<const float> in, double sourceRate, std::span<float> out);
    static MeetingSpeaker dominantSpeaker(bool systemAudioActive, float micDb, float remoteDb);

Q_SIGNALS:
    void captureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result);

private:
    struct Capture;

    void processMicBuffer(Capture &capture, const float *interleaved, std::size_t frames);
    void ingestRemoteSystemSamples(std::span<const float> samples, double sourceRate);
    void handleStreamFailure(std::uint64_t generation, const QString &reason);

    mutable std::mutex m_lock;
    AudioWavWriter m_writer;
    SystemAudioTapCapture m_systemTap;

    // Guarded by m_lock.
    std::unique_ptr<Capture> m_capture; // set exactly while capturing
    std::optional<QString> m_outputPath;
    QElapsedTimer m_startedAt;
    bool m_systemAudioActive = false;
    RemoteSampleFifo m_remoteFifo{remoteFifoCapacity};
    float m_latestMicDb = -96.0f;
    float m_latestRemoteDb = -96.0f;
    std::uint64_t m_generation = 0;

    // Used only on the system-audio thread.
    std::vector<float> m_remoteScratch;
};
