#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Foundation/ZidiTurnDeadline.h"
#include "VozoZododCore/Audio/AudioCaptureError.h"
#include "VozoZododCore/Audio/AudioTapProcessor.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"

#include <QFuture>
#include <QPromise>
#include <QtGlobal>
#include <QMetaType>
#include <QObject>
#include <QString>

class QTimer;

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum class MicrophoneAuthorizationStatus { notDetermined, restricted, denied, authorized };

struct AudioCaptureStopResult
{
    std::optional<QString> wavFilePath;
    double durationSeconds = 0.0;
    bool systemAudioCaptured = false;
    // The sound server still held audio recorded before the stop that it
    // did not send in time (finishCapture): the recording ends short of it.
    bool cutShort = false;
    // Why: the server sent nothing for drainQuietMs while the capture could
    // read (held still, or gone), or it was still sending after
    // longestDrainMs (a reader too far behind to read it all in time).
    enum class ShortBecause { serverSentNoMore, outOfTime };
    ShortBecause shortBecause = ShortBecause::serverSentNoMore;
    // How much the server last said it still held, in seconds (0: unknown).
    double unreadSeconds = 0.0;

    friend bool operator==(const AudioCaptureStopResult &, const AudioCaptureStopResult &) = default;
};

Q_DECLARE_METATYPE(AudioCaptureStopResult)

// What the sound server says about recording, from one exchange with it.
struct SoundServerState
{
    MicrophoneAuthorizationStatus microphone = MicrophoneAuthorizationStatus::notDetermined;
    // A default output whose monitor a meeting can record.
    bool systemAudioSupported = false;

    friend bool operator==(const SoundServerState &, const SoundServerState &) = default;
};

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
// one). A source waking from its suspend may send its first audio a second
// or more after the start returned: firstAudioArrived() tells the owner, on
// its thread, when it comes.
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
    // Only time in which the capture's audio threads could have read counts
    // (ZidiTurnDeadline): one waiting for a processor (a starved app) is
    // behind, not in a gap.
    static constexpr int maximumSilentGapMs = 2000;
    // How long of the wall clock a meeting's readers held back (starved, or
    // held still) are waited for before its server counts as stalled all
    // the same: the server holds what they miss, over two minutes of it,
    // and a connection made again would lose that. A dictation's ends
    // sooner (maximumSilentGapMs times AudioRecordStream::wallClockFactor).
    static constexpr qint64 longestHeldBackMs = 100000;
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
    // The same and whether system audio can be recorded, asked on a worker
    // of the sound server's own, never on the caller's thread. A query asked
    // for while one runs is that one: a server that stops answering holds
    // one thread, for the exchange's limit, however often it is asked.
    static QFuture<SoundServerState> querySoundServer();
    // Whether a start may go on with that status: unless it is denied or
    // restricted (there is no one to ask here; a missing source is reported
    // by startCapture with its reason).
    static bool mayRecord(MicrophoneAuthorizationStatus status);

    using StartOutcome = ZidiExpected<bool, AudioCaptureError>;

    // An empty path records no file. Returns whether system audio is captured.
    // Waits for the server's answers, each for a few seconds at most.
    StartOutcome startCapture(const QString &wavFilePath, bool captureSystemAudio,
                              SpeechBufferCallback onSpeechBuffer, AudioSamplesCallback onAudioSamples,
                              ServerTrouble serverTrouble = ServerTrouble::endsTheCapture);
    // The same start with every exchange with the server made on a worker:
    // returns at once, and the future ends on this object's thread once the
    // capture runs or could not start. A stopCapture() or another start
    // before then ends this start instead: its future ends without a result,
    // and the streams the server opens for it late are closed at once.
    // Buffers that come before the capture is taken on here are kept for it.
    QFuture<StartOutcome> startCaptureInBackground(const QString &wavFilePath, bool captureSystemAudio,
                                                   SpeechBufferCallback onSpeechBuffer,
                                                   AudioSamplesCallback onAudioSamples,
                                                   ServerTrouble serverTrouble = ServerTrouble::endsTheCapture);
    // Returns once the WAV file is closed with every buffer captured before;
    // never waits on the server.
    AudioCaptureStopResult stopCapture();
    // The stop of a recording whose every second counts (a meeting's): the
    // capture goes on reading until each stream has handed on what the
    // server recorded for it up to now (a process starved of the processor
    // reads its queue late, and the server holds up to two minutes of it),
    // then stops as stopCapture() does at this moment; the future ends with
    // its result on this object's thread. Returns at once. A server that
    // sends nothing for `drainQuietMs` (counted as the silent gap is, only
    // while the capture's audio threads could have run: a starved reader is
    // behind, not told nothing), or is still sending after `longestDrainMs`, a
    // stopCapture() or another start end it sooner, with the result cut
    // short. Callbacks go on meanwhile. A capture that
    // waits for its server, or whose streams keep pace with the server (they
    // owe it less than `caughtUpMs`), stops at once, before this returns.
    QFuture<AudioCaptureStopResult> finishCapture();
    // The end of the stop finishCapture() began, waited for here, within
    // the same bounds, by an owner whose event loop no longer runs (at a
    // quit); its result, which its future has too. A capture not finishing
    // stops at once.
    AudioCaptureStopResult awaitFinish();
    // finishCapture() reads what the server still held.
    bool isFinishing() const { return m_drain != nullptr; }
    static constexpr int drainQuietMs = 5000;
    static constexpr int longestDrainMs = 150000;
    static constexpr int caughtUpMs = 100;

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
    // ten minutes are, also after the stop until the next capture starts).
    std::optional<MeetingSpeaker> dominantSpeakerBetween(double fromSeconds, double toSeconds) const;
    // The levels that tell it, of that stretch: what a meeting whose rest is
    // heard after the stop keeps to tell its speakers.
    MeetingSpeakerLevels speakerLevelsBetween(double fromSeconds, double toSeconds) const;
    // Where someone first spoke at or after that moment of the recording.
    std::optional<double> speechOnsetAfter(double fromSeconds) const;

Q_SIGNALS:
    void captureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result);
    // The capture started last has received its first buffer; emitted once
    // per capture, not for one stopped meanwhile.
    void firstAudioArrived();
    // isWaitingForAudio() changed. Also emitted, false, by the stop of a
    // capture that was waiting.
    void waitingForAudioChanged(bool waiting);

private:
    struct Capture;
    struct Feed;
    struct FeedSetup;
    struct Route;
    struct OwnerLink;

    // Makes a capture (not yet opened) with what its feeds are made with.
    std::shared_ptr<Capture> prepare(bool captureSystemAudio, SpeechBufferCallback onSpeechBuffer,
                                     AudioSamplesCallback onAudioSamples, ServerTrouble serverTrouble);
    // The streams of one connection to the server, opened and started; any
    // thread. The one way a capture's streams are made, at its start and
    // when it connects again. Gives up between the exchanges once
    // `abandoned` is set.
    static ZidiExpected<std::shared_ptr<Feed>, AudioCaptureError>
    openFeed(const FeedSetup &setup, bool becomesCurrent, const std::atomic<bool> &abandoned);
    // Opens the capture's first streams; any thread.
    static void open(Capture &capture);
    // Takes an opened capture on, on the owner's thread.
    StartOutcome install(const std::shared_ptr<Capture> &capture, const QString &wavFilePath);
    // Lets a capture taken on tell of its first audio, once its start has
    // answered; owner's thread.
    void armFirstAudio(const std::shared_ptr<Capture> &capture);
    void endDrain(std::uint64_t generation);
    void checkDrain();
    void handleStreamFailure(std::uint64_t generation, const QString &reason);
    void handleStreamLoss(std::uint64_t generation, const Feed *feed, const QString &reason);
    void checkForSilentGap();
    // Owner's thread: whether the streams read by `readers` have sent
    // nothing since `sinceMs` (now `nowMs`, on the capture's clock) for
    // `limitMs`, counted only while each reader could have run, or for
    // `ceilingMs` of the wall clock.
    bool silentFor(qint64 sinceMs, qint64 nowMs, qint64 limitMs, qint64 ceilingMs, const std::vector<pid_t> &readers);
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
    std::shared_ptr<Capture> m_capture; // set exactly while capturing
    std::shared_ptr<Capture> m_starting; // opened on a worker, not yet taken on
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
    // The stop finishCapture() answers; set while it reads what the server held.
    std::shared_ptr<QPromise<AudioCaptureStopResult>> m_drain;
    // That stop was ended by longestDrainMs.
    bool m_drainOutOfTime = false;
    // How long the capture's streams have sent nothing (the silent-gap
    // watch's, or the stop's reading): since the moment, on the capture's
    // clock, and for the limit it was started with.
    struct Silence
    {
        qint64 sinceMs = -1;
        qint64 limitMs = 0;
        qint64 ceilingMs = 0;
        std::optional<ZidiTurnDeadline> deadline;
    };
    Silence m_silence;
};
