#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"
#include "VozoZododCore/Transcription/SpeechTimeSpan.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

// The streaming recogniser a dictation feeds while it listens, as the view
// model uses it. The application runs PocketSphinx behind it; tests may hand
// in a scripted one where a recogniser's exact timing must be staged.
//
// start(), finishAndAwaitFinalText() and cancel() are called on the GUI
// thread; appendAudioBuffer() on the audio thread. The callbacks may come on
// any thread. Destroying a session never waits on its recogniser, which may
// be stuck: the GUI thread lets go of it wherever the last reference goes.
//
// The texts, as every implementation writes them:
// - An utterance ends at a pause (the recogniser's end of utterance, i.e.
//   silence; PocketSphinx also ends one after 30 s without a pause).
// - Each partial text is the finished utterances, each shaped as a sentence
//   (capitalised, ending in '.', or in '?' or '!' if it already had one), one
//   blank apart, followed by the recogniser's current guess for the
//   utterance in progress, which has no sentence-ending punctuation and may
//   be rewritten by the next partial. A finished sentence is never changed:
//   every later partial, and the final text, starts with it.
// - The final text is all the utterances shaped as sentences; an utterance
//   the recogniser judged at its end to hold no speech is left out, whatever
//   a partial showed of it on the way.
// - finishedSpan(i) tells where the i-th finished sentence was spoken, once a
//   partial holding it has been sent, in seconds from the first sample
//   appended (the recording's own clock); none when the recogniser does not
//   know.
class LiveSpeechSession
{
public:
    using TextCallback = std::function<void(const QString &)>;

    virtual ~LiveSpeechSession() = default;

    // True when recognition runs on this computer. The error is a description
    // ready for display.
    virtual ZidiExpected<bool, QString> start(VoiceLanguageMode language, const QStringList &contextualStrings,
                                              TextCallback onPartial, TextCallback onError) = 0;
    virtual void appendAudioBuffer(std::span<const float> samples) = 0;
    // The final text, or the latest partial once `timeoutSeconds` have passed.
    virtual QFuture<QString> finishAndAwaitFinalText(double timeoutSeconds) = 0;
    virtual void cancel() = 0;
    // Whether the last finish gave up on a recogniser that stopped getting on
    // (its text is the newest partial one; the recogniser ends on its own).
    virtual bool recognizerStalled() const { return false; }
    // Any thread.
    virtual std::optional<SpeechTimeSpan> finishedSpan(qsizetype index) const = 0;
    // Whether its texts are heard in the audio appended, which is also the
    // recording's: what it had not finished at a meeting's stop can then be
    // heard from the recording instead of waited for.
    virtual bool hearsTheRecordedAudio() const { return false; }
    // Where (on the recording's clock) it first lost audio for falling too
    // far behind; its sentences from there on may lack words. Any thread.
    virtual std::optional<double> firstDroppedSecond() const { return std::nullopt; }
};

using LiveSpeechSessionFactory = std::function<std::shared_ptr<LiveSpeechSession>()>;
