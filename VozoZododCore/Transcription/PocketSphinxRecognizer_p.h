#pragma once

#include "VozoZododCore/Audio/VoiceActivityDetector.h"
#include "VozoZododCore/Transcription/SpeechTimeSpan.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One recognition on PocketSphinx's US English model: feed 16 kHz mono float
// samples, read the running text, finish for the final text. Used by one
// thread at a time (a live session's worker, or a file transcription).
//
// The decoder behind it is loaded once per process and lent out: while a
// recognizer lives it holds a decoder of its own, and gives it back when
// destroyed. Long audio is cut into utterances at pauses and after
// maximumUtteranceSeconds; their texts are committed, so the decoder's
// search never grows with the length of the recording.
//
// The text is shaped as a punctuating recogniser writes it: each finished
// utterance is a sentence (capitalised, ending in '.'), never changed once
// finished, followed by the guess for the utterance in progress (capitalised
// alike, no sentence end). The model's starting cepstral mean is far from
// many voices and microphones, so the first dictation after launch would be
// heard worse than the next: the first utterance a decoder hears is decoded
// twice, live from the user's mean kept from an earlier launch (else the
// model's), and once more, on the same frames, when it ends with that
// speech's own mean, whose reading is kept unless the first scored better
// and the model's mean reads it too. A whisper, which has no voice
// and whose mean is no voice's, is read with the model's starting mean
// whatever the decoder heard before, and leaves the decoder's mean as it
// found it. Each recognition
// is a stream of its own: the same audio reads the same whichever decoder
// the pool lends and however it is handed over. The
// decoder's mean after each utterance with speech is kept in a file for the
// next launch. The pronoun "i" is written "I", and a word the decoder learnt
// from a contextual string keeps that string's form
// ("OpenAI", not "openai").
class PocketSphinxRecognizer
{
public:
    static constexpr const char *localeIdentifier = "en-US";

    // Whether the model files are installed.
    static bool isAvailable();
    // Loads a decoder into the pool unless one is idle there already.
    static void preload();
    // Frees the idle decoders, and those lent out now once they come back, so
    // the next recognition starts from a freshly loaded, cold one (as the
    // first after launch).
    static void releaseIdleDecoders();
    // How many decoders wait in the pool.
    static std::size_t idleDecoders();

    // Borrows (or loads, about half a second) a decoder and adds the words of
    // the first `maximumContextualStrings` strings that the dictionary lacks
    // and that can be given a pronunciation. Null, with a message, when the
    // model cannot be loaded.
    static std::unique_ptr<PocketSphinxRecognizer> create(const QStringList &contextualStrings,
                                                          int maximumContextualStrings, double maximumUtteranceSeconds,
                                                          QString *errorMessage);
    ~PocketSphinxRecognizer();
    PocketSphinxRecognizer(const PocketSphinxRecognizer &) = delete;
    // The decoder is freed with this recognizer instead of going back to the
    // pool: a recognition given up on as stalled may have left it in any state.
    void keepDecoderOutOfThePool() { m_pooled = false; }
    PocketSphinxRecognizer &operator=(const PocketSphinxRecognizer &) = delete;

    // Decodes the samples (not-a-number reads as silence, the rest is clamped
    // to ±1) in steps of a tenth of a second; the part of a step not yet
    // complete waits for the next call or finish(). Returns true when
    // text() changed.
    bool feed(std::span<const float> samples);
    // Committed utterances (sentences) and the current hypothesis, one blank
    // apart.
    QString text() const { return m_text; }
    // Ends the current utterance and returns the whole final text.
    QString finish();
    // Where each finished sentence of text() was spoken, in its order: from
    // the decoder's start of speech to its end of speech (or the cut, for an
    // utterance ended by its length or by finish()), in seconds of the audio
    // fed. Accurate to about a tenth of a second.
    const std::vector<SpeechTimeSpan> &finishedSpans() const { return m_finishedSpans; }

    // The pronunciation PocketSphinx would be given for a word it does not
    // know (ARPAbet phones, blank-separated), or empty when there is none:
    // spelled letter by letter for an all-capitals acronym, else the
    // dictionary entries of two known words it can be split into.
    // `lookup` returns a word's dictionary phones, empty when unknown.
    static QString pronunciationFor(const QString &word, const std::function<QString(const QString &)> &lookup);

    // The words of a contextual string: runs of ASCII letters, digits and
    // inner apostrophes, in their own case.
    static QStringList contextualWords(const QString &contextualString);

    // Recognised words shaped as a sentence: the first word capitalised
    // unless it has capitals of its own, "i" (and "i'm", "i'll", …) as "I",
    // and when `finished` a closing '.' unless it ends in '.', '?' or '!'.
    static QString shapedSentence(const QString &words, bool finished);

    // A decoder hypothesis without filler tokens and alternative-pronunciation
    // markers ("word(2)").
    static QString cleanHypothesis(const char *hypothesis);

    // A decoder's running cepstral mean and the speech frames behind it.
    struct CepstralMean
    {
        std::vector<float> values;
        int frames = 0;
    };
    // Where the mean is kept between launches (the app's data folder).
    // One for all input devices: the recogniser is not told which one feeds it.
    static QString storedMeanPath();
    static QByteArray encodedMean(const CepstralMean &mean);
    // The mean in `json` when it is plausible next to the model's starting
    // mean: as long, finite, from speech frames, and each value within what
    // speech gives around the model's; nothing otherwise.
    static std::optional<CepstralMean> decodedMean(const QByteArray &json, std::span<const float> modelMean);

    // A loaded decoder; only the recognizer's own file knows its inside.
    struct Decoder;

private:
    explicit PocketSphinxRecognizer(std::unique_ptr<Decoder> decoder, double maximumUtteranceSeconds);

    void startUtterance();
    // Decodes the samples waiting in m_pcm (a whole step, or the rest at the end).
    void decodeStep();
    // The words of the current utterance decoded once more on its frames
    // (or on `samples` of it) with `mean` as the cepstral mean, and in
    // `ownMean` the mean of those frames; the decoder's mean is left as the
    // utterance's end set it.
    QString decodeOnceMore(const std::vector<float> &mean, std::vector<float> *ownMean = nullptr,
                           std::span<const std::int16_t> samples = {});
    // The same, with the mean halfway between the model's starting mean and
    // `ownMean`: a third reading, which a word two means agree on holds.
    QString decodeHalfwayTo(const std::vector<float> &ownMean);
    // The samples of the current utterance from a step before the first
    // that the voice meter heard loud to a step after the last.
    std::span<const std::int16_t> loudSamples() const;
    // `speechEnd`: the sample where the utterance's speech ended.
    void commitUtterance(std::uint64_t speechEnd);
    void updateText();
    QString recognisedWords(const char *hypothesis) const;
    // Whether an ending utterance heard no speech: no words, or words in
    // audio without a voice in it (noise, keys, breath, music).
    bool heardNothing(const QString &words) const;
    // The decoder's path score for its reading of the utterance just ended.
    std::int32_t pathScore() const;
    // What the voice meter heard in the current utterance so far.
    VoicedSpeechMeter::Tally heardSoFar() const;
    // Whether what the current utterance has heard so far is speech.
    bool voiceHeard() const;

    std::unique_ptr<Decoder> m_decoder;
    // The pool's generation when the decoder was lent (see releaseIdleDecoders).
    std::uint64_t m_poolGeneration = 0;
    bool m_pooled = true;
    std::vector<std::int16_t> m_pcm; // samples of the step not yet decoded
    QString m_committed;
    QString m_hypothesis;
    QString m_text;
    std::uint64_t m_utteranceSamples = 0;
    std::uint64_t m_maximumUtteranceSamples = 0;
    std::vector<SpeechTimeSpan> m_finishedSpans;
    std::uint64_t m_fedSamples = 0;
    std::uint64_t m_utteranceStart = 0; // sample where the current utterance began
    std::uint64_t m_speechStart = 0;    // sample where its speech began, once heard
    // The decoder's voice detection reports speech this long after it began,
    // and its end this long after it ended.
    std::uint64_t m_speechOnsetLagSamples = 0;
    std::uint64_t m_speechEndLagSamples = 0;
    bool m_inUtterance = false;
    bool m_wasInSpeech = false;
    // The current utterance's samples, up to the length decoded once more
    // when it ends (see commitUtterance): the first speech of a decoder
    // that started cold, and a whisper.
    std::vector<std::int16_t> m_utterance;
    bool m_keepsUtterance = false;
    // Where in m_utterance the steps with loud frames lie, from and to
    // (equal: none yet).
    std::size_t m_loudFrom = 0;
    std::size_t m_loudTo = 0;
    // The decoder had heard no speech when the utterance began, and it was
    // heard with the model's starting mean (no mean kept from a launch before).
    bool m_startedCold = false;
    bool m_heardWithModelMean = false;
    // The decoder's running mean when the current utterance began: put back
    // when it ends having heard nothing.
    struct MeanState;
    std::unique_ptr<MeanState> m_meanBefore;
    // Voiced speech in the stream, and how much of it the current utterance
    // began after.
    VoicedSpeechMeter m_voice;
    VoicedSpeechMeter::Tally m_voiceBefore;
    // The current utterance was judged to hold speech at some step: its
    // words show in text().
    bool m_showsWords = false;
};
