#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"
#include "VozoZododCore/Transcription/SpeechTimeSpan.h"
#include "VozoZododCore/Transcription/TranscriptionError.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

class QObject;
class ZidiTimerSource;

// One live recognition of a dictation or a meeting, on PocketSphinx (US
// English model; other languages are reported unavailable rather than heard
// with the wrong model). The controller starts it when capture begins, hands
// it every converted microphone buffer, shows the partial texts, and asks for
// the final text with a time limit when the user stops.
//
// The texts are sentences, as a punctuating recogniser writes them: each
// partial is the finished utterances (one per pause), each a capitalised
// sentence ending in '.' and never changed once finished, followed by the
// current guess for the utterance in progress without a sentence end; the
// final text is all of them as sentences.
//
// Threads: start, finishAndAwaitFinalText, cancel and currentTranscript may
// be called from any thread (the controller's). appendAudioBuffer is called
// from the audio thread only (one producer): it copies the samples into a
// preallocated ring and wakes the session's worker, nothing more. The worker
// thread (named workerThreadName) decodes and calls onPartial and onError; a
// receiver that needs its own thread hops there. No call blocks on
// recognition, and callbacks may call back into the session.
//
// The recogniser is loaded once per process and lent to one session at a
// time; a session still finishing in the background keeps its own, and the
// next session gets another. Destroying a session cancels it and never waits
// for its worker: a recogniser may be stuck (a stalled decoder, a thread held
// still), and the caller is the GUI thread. The worker owns what it touches
// (its run, the audio ring, the callbacks) and lets go of them when it ends,
// after its current step or whenever it is let go; once the session is
// destroyed or cancelled, at most the callback of the worker's current step
// still comes, on the worker. A worker that a finish gave up on (see finishAndAwaitFinalText)
// frees its recogniser when it ends instead of lending it out again.
class LiveAppleSpeechSession
{
public:
    using PartialCallback = std::function<void(const QString &text)>;
    using ErrorCallback = std::function<void(const QString &message)>;

    // Contextual strings beyond this count are ignored.
    static constexpr int maximumContextualStrings = 80;
    // A running utterance is closed (its text committed) after this long
    // without a pause, so memory and decoding cost stay flat in long meetings.
    static constexpr double maximumUtteranceSeconds = 30.0;
    // Shortest wait of finishAndAwaitFinalText.
    static constexpr double minimumFinishWaitSeconds = 0.2;

    // `timers` runs the final-text time limit (none: real time) and must
    // outlive the session. The limit fires on the thread that constructs the
    // session, which runs an event loop (the controller's).
    explicit LiveAppleSpeechSession(ZidiTimerSource *timers = nullptr);
    ~LiveAppleSpeechSession();
    LiveAppleSpeechSession(const LiveAppleSpeechSession &) = delete;
    LiveAppleSpeechSession &operator=(const LiveAppleSpeechSession &) = delete;

    // Cancels any earlier run, then starts listening. Returns true: recognition
    // always runs on this computer. Fails with recognizerUnavailable (payload:
    // the locale, e.g. "tr-TR") when there is no model for the language or the
    // model files are missing; the session then stays idle. Returns at once:
    // the recogniser is loaded by the worker while audio already queues.
    ZidiExpected<bool, TranscriptionError> start(VoiceLanguageMode language, const QStringList &contextualStrings,
                                                 PartialCallback onPartial, ErrorCallback onError = {});

    // 16 kHz mono float samples. Ignored before start and after the audio
    // ended (finish or cancel). Real-time safe: no allocation, no lock.
    void appendAudioBuffer(std::span<const float> samples);

    // Ends the audio and gives the final text once recognition has caught up,
    // or the newest partial text when the limit (at least 0.2 s; a limit that
    // is not a finite number counts as 0.2 s) runs out first. Never fails.
    // The limit measures a stall, not the backlog: when it runs out while the
    // recogniser is still loading or working through audio spoken before the
    // stop (a busy machine), it starts again, for as long as the recogniser
    // gets on, so words already spoken are neither lost to a slow decoder
    // nor cut to a partial text: a starved process may take minutes. The
    // worker is stalled when it has not got on for a whole limit and sleeps
    // at its end: no audio decoded, and either held up in one call of
    // onPartial or onError throughout, or given no processor time at all (a
    // thread held still: stopped, traced, blocked). A worker waiting on the
    // machine, for a processor (one processor shared with busy programs,
    // the app at a low priority) or for the disk, is waited for, however
    // long it gets no turn. A stalled worker is given up on at once
    // (recognizerStalled()).
    // The future finishes on the worker or timer thread; go on with
    // zidiWhenFinished.
    QFuture<QString> finishAndAwaitFinalText(double timeoutSeconds);
    // Whether the newest run's finish gave up on a stalled worker: its text
    // is the newest partial one, and the worker ends on its own.
    bool recognizerStalled() const;

    // The name of each session's worker thread, as the system lists it.
    static constexpr const char *workerThreadName = "live-speech";

    // Stops at once and releases every waiter with the newest text.
    void cancel();

    // The final text once recognition finished (empty when it heard no
    // speech), else the newest non-empty partial text (kept after cancel).
    QString currentTranscript() const;

    // Where the `index`-th finished sentence of the texts was spoken, in
    // seconds from the first sample appended; none before it is published.
    std::optional<SpeechTimeSpan> finishedSpan(std::size_t index) const;

    // Where, in seconds from the first sample appended, the newest run first
    // dropped audio because its recogniser fell more than the ring behind:
    // it heard that stretch as silence (everything after keeps its time),
    // so its sentences from there on may lack words. None while nothing was
    // dropped.
    std::optional<double> firstDroppedSecond() const;

    // Loads the recogniser in the background so the first dictation need not
    // wait for it. Optional; safe to call more than once.
    static void preloadRecognizer();

    // Whether live recognition exists for the language (English only).
    static bool supportsLanguage(VoiceLanguageMode language);

    // Samples the ring holds while the worker loads the recogniser or falls
    // behind (about 32 s).
    static constexpr std::size_t ringCapacitySamples = std::size_t(1) << 19;

private:
    // What a run shares with its worker and with pending timers (which hold it
    // weakly): the audio ring, the transcript, the waiters and the callbacks.
    struct Run;
    // What a limit compares, from its start to its end (see Run::stalledSince).
    struct WorkerMark
    {
        std::uint64_t steps = 0;
        std::int64_t workerTime = -1; // processor time so far; -1 when unknown
        std::uint64_t callback = 0;   // the callback it is in; 0 for none
    };

    static void resolveWaiters(Run &run);
    // Runs the limit of a finish call: at its end the waiters are resolved if
    // the worker stalled (see finishAndAwaitFinalText) since `seen` (the
    // worker as at the limit's start), else the limit runs again.
    void scheduleLimit(const std::shared_ptr<Run> &run, double limit, const WorkerMark &seen);
    static void work(const std::shared_ptr<Run> &run);

    ZidiTimerSource &m_timers;
    // Where the time limit's callback runs; outlives every run (declared first).
    const std::unique_ptr<QObject> m_timerContext;

    // The run the audio thread feeds, none outside a run's listening: read
    // without a lock; the run itself is kept alive by m_run.
    std::atomic<Run *> m_feeding{nullptr};

    mutable std::mutex m_mutex; // guards m_run
    std::shared_ptr<Run> m_run; // the newest run, kept after it ends for currentTranscript
};
