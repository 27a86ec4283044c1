#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Audio/AudioCaptureError.h"
#include "VozoZododCore/Audio/AudioTapProcessor.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <QFuture>
#include <QtGlobal>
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
// the state getters). The callbacks run on an audio thread with no lock of
// the caller's held; receivers copy what they need and hop to their own
// thread. When the WAV file cannot be written (a full disk), the capture
// stops by itself (the WAV file is closed with what it holds) and
// captureFailed() is emitted on the owner's thread, whose event loop must
// run. What the sound server going away mid-capture, or sending no audio for
// `maximumSilentGapMs` (a frozen server), does is the start's ServerTrouble.
// Durations are those of the samples captured (of the file when there is
// one).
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
    // Waits between attempts to connect again: doubled after each failed
    // one, up to the longest. Each attempt's exchanges with the server are
    // bounded as a start's are.
    static constexpr int firstReconnectDelayMs = 250;
    static constexpr int longestReconnectDelayMs = 4000;

    enum class ServerTrouble {
        // The capture stops and captureFailed() says why: a dictation ends
        // with what it heard.
        endsTheCapture,
        // The capture waits (waitingForAudioChanged) and connects again, off
        // the owner's thread, to the server's default source (and output,
        // for system audio) until audio comes, from the old streams or new
        // ones, or the capture is stopped. The time without audio is kept as
        // silence in the callbacks and the file, so the recording stays as
        // long as the meeting and its times match the wall clock's.
        waitsForTheServer,
    };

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
                                                       AudioSamplesCallback onAudioSamples,
                                                       ServerTrouble serverTrouble = ServerTrouble::endsTheCapture);
    // Returns once the WAV file is closed with every buffer captured before.
    AudioCaptureStopResult stopCapture();

    bool isCapturing() const;
    // A capture that waits for the server has had no audio for a while (or
    // lost its server) and has not had any since.
    bool isWaitingForAudio() const { return m_waiting; }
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
    // isWaitingForAudio() changed. Also emitted, false, by the stop of a
    // capture that was waiting.
    void waitingForAudioChanged(bool waiting);

private:
    struct Capture;
    struct Feed;
    struct FeedSetup;
    struct Route;
    struct OwnerLink;

    // The streams of one connection to the server, made on any thread.
    static ZidiExpected<std::shared_ptr<Feed>, AudioCaptureError> openFeed(const FeedSetup &setup);
    static std::optional<QString> startFeed(const FeedSetup &setup, const std::shared_ptr<Feed> &feed);
    void handleStreamFailure(std::uint64_t generation, const QString &reason);
    void handleStreamLoss(std::uint64_t generation, const Feed *feed, const QString &reason);
    void checkForSilentGap();
    void beginWaiting(qint64 nowMs);
    void setWaiting(bool waiting);
    void scheduleReconnect();
    void reconnect();
    void adoptFeed(std::uint64_t generation, std::shared_ptr<Feed> feed, const QString &error);

    // The writer and the mixer each guard their own state; none of their
    // calls is made with m_lock held.
    AudioWavWriter m_writer;
    MeetingAudioMixer m_mixer;

    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::unique_ptr<Capture> m_capture; // set exactly while capturing
    std::optional<QString> m_outputPath;
    std::uint64_t m_generation = 0;

    // Owner's thread only.
    QTimer *m_watchdog = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    bool m_reconnecting = false; // an attempt runs on a worker
    int m_failedReconnects = 0;
    bool m_waiting = false;
    // On the capture's clock: since when it waits, and since when its
    // current streams run.
    qint64 m_waitingSinceMs = 0;
    qint64 m_feedSinceMs = 0;
    // How a worker finds this service again, or learns it is gone.
    std::shared_ptr<OwnerLink> m_link;
};
