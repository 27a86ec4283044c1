#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Audio/AudioCaptureError.h"
#include "VozoZododCore/Audio/AudioTapProcessor.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QString>

class QTimer;

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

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
// sound server or the source goes away mid-capture, when no audio arrives for
// `maximumSilentGapMs` (a frozen server), or when the WAV file cannot be
// written (a full disk), the capture stops by itself (the WAV file is closed
// with what it holds) and captureFailed() is emitted on the owner's thread,
// whose event loop must run. Durations are those of the samples captured
// (of the file when there is one), never of the wall clock. A source waking
// from its suspend may send its first audio a second or more after the start
// returned: firstAudioArrived() tells the owner, on its thread, when it comes.
class AudioCaptureService : public QObject
{
    Q_OBJECT

public:
    using SpeechBufferCallback = AudioTapProcessor::SpeechBufferCallback;
    using AudioSamplesCallback = AudioTapProcessor::AudioSamplesCallback;

    static constexpr double targetSampleRate = AudioFormatConverter::targetSampleRate;
    // Microphone buffers requested from the server, in milliseconds.
    static constexpr int microphoneFragmentMs = 20;
    // Longest wait for the next buffer before the capture counts as
    // interrupted; the first buffer of a stream may take twice as long.
    static constexpr int maximumSilentGapMs = 2000;

    explicit AudioCaptureService(QObject *parent = nullptr);
    ~AudioCaptureService() override;

    // Authorised when the sound server's default source is an input (not an
    // output's monitor); undetermined when no server or input answers (the
    // start then says why). This desktop has no per-application microphone
    // grant, so nothing is ever denied. Asks the server: a few seconds at most.
    static MicrophoneAuthorizationStatus microphoneAuthorizationStatus();
    // Asks off the calling thread; true unless the status is denied or
    // restricted: there is no one to ask, and a missing source is reported by
    // startCapture with its reason.
    static QFuture<bool> requestMicrophonePermission();

    // An empty path records no file. Returns whether system audio is captured.
    // Waits for the server's answers, each for a few seconds at most.
    ZidiExpected<bool, AudioCaptureError> startCapture(const QString &wavFilePath, bool captureSystemAudio,
                                                       SpeechBufferCallback onSpeechBuffer,
                                                       AudioSamplesCallback onAudioSamples);
    // Returns once the WAV file is closed with every buffer captured before.
    AudioCaptureStopResult stopCapture();

    bool isCapturing() const;
    bool isSystemAudioTapActive() const;
    MeetingSpeaker dominantSpeakerSnapshot() const;
    // Who was loudest over the audio captured since the previous call (or
    // the start), with the snapshot's thresholds; starts the next stretch.
    MeetingSpeaker takeDominantSpeakerSinceLastTake();
    // The same without starting the next stretch.
    MeetingSpeaker dominantSpeakerSinceLastTake() const;
    // Who was loudest over that stretch of the capture, in seconds of its
    // recording (of the speech buffers); none when it is not kept (the last
    // ten minutes are).
    std::optional<MeetingSpeaker> dominantSpeakerBetween(double fromSeconds, double toSeconds) const;
    // Where someone first spoke at or after that moment of the recording.
    std::optional<double> speechOnsetAfter(double fromSeconds) const;

Q_SIGNALS:
    void captureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result);
    // The capture started last has received its first buffer; emitted once
    // per capture, not for one stopped meanwhile.
    void firstAudioArrived();

private:
    struct Capture;

    void handleStreamFailure(std::uint64_t generation, const QString &reason);
    void checkForSilentGap();

    // The writer, the mixer and the system tap each guard their own state;
    // none of their calls is made with m_lock held.
    AudioWavWriter m_writer;
    MeetingAudioMixer m_mixer;
    SystemAudioTapCapture m_systemTap;

    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::unique_ptr<Capture> m_capture; // set exactly while capturing
    std::optional<QString> m_outputPath;
    std::uint64_t m_generation = 0;

    QTimer *m_watchdog = nullptr; // owner's thread only
};
