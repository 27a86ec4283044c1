#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"

#include "VozoZododCore/Audio/SampleLanes_p.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "ZidiBuildInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcSpeech, "vozozodod.speech")

namespace {

constexpr double sampleRate = 16000.0;
// Audio is decoded in steps of 0.1 s, so pauses and the utterance limit are
// noticed on time even when a file hands over minutes at once.
constexpr std::size_t stepSamples = 1600;
// An idle decoder costs tens of megabytes; two cover a session finishing in
// the background while the next one runs.
constexpr std::size_t maximumIdleDecoders = 2;
// Longer "words" are not words anyone dictates; splitting them would cost
// quadratic lookups.
constexpr qsizetype maximumWordLength = 40;
// Samples as the decoder takes them: NaN as silence, the rest clamped to
// ±1, rounded to the nearest step, ties to even as lrint does. Adding and
// taking away 1.5·2^23 leaves the nearest integer of anything below 2^22 in
// size, without a call per sample; four at a time where there are four:
// every sample of every recognition passes here.
constexpr float roundingShift = 12582912.0f;

std::int16_t pcmSample(float s)
{
    // NaN fails both comparisons.
    const float clamped = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : (s == s ? s : 0.0f));
    return std::int16_t((clamped * 32767.0f + roundingShift) - roundingShift);
}

void toPcm(std::span<const float> samples, std::int16_t *pcm)
{
    typedef std::int32_t WholeLanes __attribute__((vector_size(16)));
    typedef std::int16_t PcmLanes __attribute__((vector_size(8)));
    const SampleLanes one = {1, 1, 1, 1}, none = {0, 0, 0, 0}, shift = none + roundingShift;
    std::size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4) {
        SampleLanes s = sampleLanesAt(samples.data() + i);
        s = s == s ? s : none;
        s = s > one ? one : s;
        s = s < -one ? -one : s;
        const SampleLanes whole = (s * 32767.0f + shift) - shift;
        const PcmLanes out = __builtin_convertvector(__builtin_convertvector(whole, WholeLanes), PcmLanes);
        std::memcpy(pcm + i, &out, sizeof out);
    }
    for (; i < samples.size(); ++i)
        pcm[i] = pcmSample(samples[i]);
}

// A cold decoder's first utterance is decoded once more with its own
// cepstral mean, and a whisper with the model's, only up to this length: the
// decoder moves its mean by itself after about 8 s of speech, and a second
// pass over more would hold the final text back beyond the dictation's wait
// for it on a busy machine.
constexpr std::uint64_t maximumRedecodedSamples = std::uint64_t(8 * sampleRate);
// Words are kept only from an utterance that the voice meter judged to hold
// speech (VoicedSpeechMeter::Tally::heldSpeech), not from the decoder's
// reading alone: it reads words into noise, keys, breath, chords, a hummed
// tune, a melody and laughter. Loudness alone could not tell either: steady
// noise that starts after a quiet moment, keys typed and breath rise over
// the room as much as a word does, and a hum holding most of the energy
// hides a word said over it.

// How far a kept cepstral mean may lie from the model's starting mean and
// still be taken for speech. The first coefficient (loudness) moves with the
// microphone's gain, about 23 per 20 dB; the others with voice and room:
// espeak-ng's en-us voice, far from the model, lies up to 18 from it and
// within 8 in loudness. Further is a broken file or another model's mean.
constexpr double maximumLoudnessOffset = 40.0;
constexpr double maximumShapeOffset = 35.0;
// Frames behind a kept mean, at most: the decoder gives a set mean the
// weight of 500 frames whatever it was.
constexpr qint64 maximumMeanFrames = 1'000'000'000;

QString modelPath(const char *relative)
{
    return QStringLiteral(VZ_POCKETSPHINX_MODELDIR "/") + QLatin1String(relative);
}

QString acousticModelPath() { return modelPath("en-us/en-us"); }
QString languageModelPath() { return modelPath("en-us/en-us.lm.bin"); }
QString dictionaryPath() { return modelPath("en-us/cmudict-en-us.dict"); }

// ARPAbet spellings of the letters, for acronyms.
constexpr const char *letterPhones[26] = {
    "EY",      "B IY", "S IY",  "D IY", "IY",   "EH F", "JH IY",           "EY CH", "AY",
    "JH EY",   "K EY", "EH L",  "EH M", "EH N", "OW",   "P IY",            "K Y UW", "AA R",
    "EH S",    "T IY", "Y UW",  "V IY", "D AH B AH L Y UW", "EH K S", "W AY", "Z IY",
};

} // namespace

// A decoder's running mean as a whole: the mean itself, the sums the next
// one is made from and the frames behind them.
struct PocketSphinxRecognizer::MeanState
{
    std::vector<mfcc_t> mean, sum;
    int32 frames = 0;
};

struct PocketSphinxRecognizer::Decoder
{
    ps_decoder_t *ps = nullptr;
    cmd_ln_t *config = nullptr;
    // The written form of each word added from a contextual string, by the
    // lower-case spelling the decoder knows it by; the newest hint wins.
    QHash<QString, QString> forms;
    // The model's starting cepstral mean, which whispers are read with.
    std::vector<mfcc_t> modelMean;

    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }

    static std::unique_ptr<Decoder> load(QString *errorMessage)
    {
        const QByteArray hmm = QFile::encodeName(acousticModelPath());
        const QByteArray lm = QFile::encodeName(languageModelPath());
        const QByteArray dict = QFile::encodeName(dictionaryPath());
        auto decoder = std::make_unique<Decoder>();
        // The library's own log goes nowhere: it is chatty and we report
        // failures ourselves.
        decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                      "-dict", dict.constData(), "-samprate", "16000", "-logfn", "/dev/null",
                                      static_cast<const char *>(nullptr));
        if (decoder->config)
            decoder->ps = ps_init(decoder->config);
        if (!decoder->ps) {
            if (errorMessage)
                *errorMessage = QStringLiteral("PocketSphinx could not load its English model from ")
                    + QStringLiteral(VZ_POCKETSPHINX_MODELDIR);
            return nullptr;
        }
        decoder->modelMean = decoder->meanState().mean;
        decoder->startFromStoredMean();
        return decoder;
    }

    CepstralMean mean() const
    {
        const cmn_t *cmn = ps_get_feat(ps)->cmn_struct;
        CepstralMean result;
        result.frames = cmn->nframe;
        for (int i = 0; i < cmn->veclen; ++i)
            result.values.push_back(float(MFCC2FLOAT(cmn->cmn_mean[i])));
        return result;
    }

    // The first utterance is then heard live with the user's mean of an
    // earlier launch rather than the model's. The decoder still counts no
    // speech frames behind it, so ending that utterance sets its own mean
    // and it is decoded again with that (see commitUtterance): a kept mean
    // taken over the decoder's running mean (the library's cmn_live_set)
    // was measured to hear the first phrase of espeak-ng's voice worse than
    // the second pass did (15 words of 25 against 19) and the next ones too,
    // a phrase's own mean being much closer than one of other words.
    void startFromStoredMean()
    {
        QFile file(storedMeanPath());
        if (!file.open(QIODevice::ReadOnly))
            return;
        cmn_t *cmn = ps_get_feat(ps)->cmn_struct;
        if (cmn->nframe != 0)
            return;
        const auto stored = decodedMean(file.read(64 * 1024), mean().values);
        if (!stored) {
            qCDebug(lcSpeech) << "kept cepstral mean not plausible, ignored:" << file.fileName();
            return;
        }
        for (int i = 0; i < cmn->veclen; ++i)
            cmn->cmn_mean[i] = FLOAT2MFCC(stored->values[std::size_t(i)]);
    }

    // After an utterance with speech: the next launch starts from here.
    void storeMean() const
    {
        const CepstralMean current = mean();
        if (current.frames <= 0)
            return;
        const QString path = storedMeanPath();
        // Only the copy that keeps the data folder writes there.
        if (!ZidiDataFolderGate::mayWrite(path))
            return;
        if (!ZidiPaths::ensureDirectory(QFileInfo(path).absolutePath()))
            return;
        const auto written = ZidiAtomicFile::write(path, encodedMean(current), 0600, ZidiAtomicFile::Durability::unsynced);
        if (!written)
            qCDebug(lcSpeech) << "cepstral mean not kept:" << written.error();
    }

    // Speech frames behind the decoder's running cepstral mean: none while
    // it still starts from the model's mean, which is far from many voices
    // and microphones.
    int meanFrames() const { return ps_get_feat(ps)->cmn_struct->nframe; }

    MeanState meanState() const
    {
        const cmn_t *cmn = ps_get_feat(ps)->cmn_struct;
        return {std::vector<mfcc_t>(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen),
                std::vector<mfcc_t>(cmn->sum, cmn->sum + cmn->veclen), cmn->nframe};
    }
    void restoreMean(const MeanState &state)
    {
        cmn_t *cmn = ps_get_feat(ps)->cmn_struct;
        if (state.mean.size() != std::size_t(cmn->veclen) || state.sum.size() != std::size_t(cmn->veclen))
            return;
        std::copy(state.mean.begin(), state.mean.end(), cmn->cmn_mean);
        std::copy(state.sum.begin(), state.sum.end(), cmn->sum);
        cmn->nframe = state.frames;
    }

    QString lookup(const QString &word) const
    {
        char *phones = ps_lookup_word(ps, word.toUtf8().constData());
        if (!phones)
            return {};
        QString result = QString::fromUtf8(phones);
        ckd_free(phones);
        return result;
    }
};

namespace {

struct DecoderPool
{
    std::mutex mutex;
    std::vector<std::unique_ptr<PocketSphinxRecognizer::Decoder>> idle;
    bool preloading = false;
    // Grows with each releaseIdleDecoders(): a decoder lent before comes back
    // to be freed.
    std::uint64_t generation = 0;
};

// Never destroyed: a background load may still be running when the process
// ends.
DecoderPool &pool()
{
    static auto *instance = new DecoderPool;
    return *instance;
}

} // namespace

bool PocketSphinxRecognizer::isAvailable()
{
    return QFileInfo(acousticModelPath()).isDir() && QFileInfo(languageModelPath()).isFile()
        && QFileInfo(dictionaryPath()).isFile();
}

void PocketSphinxRecognizer::preload()
{
    {
        std::lock_guard lock(pool().mutex);
        if (!pool().idle.empty() || pool().preloading || !isAvailable())
            return;
        pool().preloading = true;
    }
    std::thread([] {
        auto decoder = Decoder::load(nullptr);
        std::lock_guard lock(pool().mutex);
        pool().preloading = false;
        if (decoder && pool().idle.size() < maximumIdleDecoders)
            pool().idle.push_back(std::move(decoder));
    }).detach();
}

void PocketSphinxRecognizer::releaseIdleDecoders()
{
    std::vector<std::unique_ptr<Decoder>> idle;
    {
        std::lock_guard lock(pool().mutex);
        idle.swap(pool().idle);
        ++pool().generation;
    }
}

std::size_t PocketSphinxRecognizer::idleDecoders()
{
    std::lock_guard lock(pool().mutex);
    return pool().idle.size();
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::create(const QStringList &contextualStrings,
                                                                       int maximumContextualStrings,
                                                                       double maximumUtteranceSeconds,
                                                                       QString *errorMessage)
{
    std::unique_ptr<Decoder> decoder;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(pool().mutex);
        generation = pool().generation;
        if (!pool().idle.empty()) {
            decoder = std::move(pool().idle.back());
            pool().idle.pop_back();
        }
    }
    if (!decoder)
        decoder = Decoder::load(errorMessage);
    if (!decoder)
        return nullptr;

    // Words the dictionary lacks join it (and the language model) for good:
    // the decoder is reused, and a word once added stays valid.
    QStringList additions, forms, phones, skipped;
    const auto lookup = [&decoder](const QString &w) { return decoder->lookup(w); };
    for (const QString &text : contextualStrings.mid(0, maximumContextualStrings)) {
        for (const QString &word : contextualWords(text)) {
            const QString spelled = word.toLower();
            // Added by an earlier recognition: written in this hint's form.
            if (decoder->forms.contains(spelled)) {
                decoder->forms.insert(spelled, word);
                continue;
            }
            if (additions.contains(spelled) || !decoder->lookup(spelled).isEmpty())
                continue;
            const QString pronunciation = pronunciationFor(word, lookup);
            if (pronunciation.isEmpty()) {
                if (!skipped.contains(spelled))
                    skipped.append(spelled);
                continue;
            }
            additions.append(spelled);
            forms.append(word);
            phones.append(pronunciation);
        }
    }
    for (qsizetype i = 0; i < additions.size(); ++i) {
        const bool last = i + 1 == additions.size();
        if (ps_add_word(decoder->ps, additions[i].toUtf8().constData(), phones[i].toUtf8().constData(), last) < 0)
            skipped.append(additions[i]);
        else
            decoder->forms.insert(additions[i], forms[i]);
    }
    if (!skipped.isEmpty()) {
        QStringList shown;
        for (const QString &word : skipped.mid(0, 5))
            shown.append(word.left(maximumWordLength));
        qCDebug(lcSpeech) << "contextual words without a pronunciation, skipped:" << skipped.size() << shown;
    }

    auto recognizer = std::unique_ptr<PocketSphinxRecognizer>(
        new PocketSphinxRecognizer(std::move(decoder), maximumUtteranceSeconds));
    recognizer->m_poolGeneration = generation;
    return recognizer;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(std::unique_ptr<Decoder> decoder, double maximumUtteranceSeconds)
    : m_decoder(std::move(decoder))
    , m_maximumUtteranceSamples(std::uint64_t(std::max(1.0, maximumUtteranceSeconds * sampleRate)))
{
    m_pcm.reserve(stepSamples);
    // A new stream: the voice detector's noise level learnt from another
    // recognition (another time, maybe another microphone) is not this one's,
    // and the same audio is heard alike whichever decoder the pool lends.
    ps_start_stream(m_decoder->ps);
    const auto option = [this](const char *name) { return std::max(0L, long(cmd_ln_int32_r(m_decoder->config, name))); };
    const double frameSamples = sampleRate / double(std::max(1L, option("-frate")));
    m_speechOnsetLagSamples = std::uint64_t(double(option("-vad_startspeech")) * frameSamples);
    m_speechEndLagSamples = std::uint64_t(double(option("-vad_postspeech")) * frameSamples);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    if (!m_pooled)
        return;
    // Cancelled: an utterance that has heard nothing yet goes back to the
    // pool without the mean it would have set from the room alone.
    if (m_inUtterance) {
        ps_end_utt(m_decoder->ps);
        if (heardNothing(recognisedWords(ps_get_hyp(m_decoder->ps, nullptr))) || !heardSoFar().hasVoice())
            m_decoder->restoreMean(*m_meanBefore);
    }
    std::lock_guard lock(pool().mutex);
    if (pool().idle.size() < maximumIdleDecoders && pool().generation == m_poolGeneration)
        pool().idle.push_back(std::move(m_decoder));
}

void PocketSphinxRecognizer::startUtterance()
{
    m_meanBefore = std::make_unique<MeanState>(m_decoder->meanState());
    ps_start_utt(m_decoder->ps);
    m_inUtterance = true;
    m_voiceBefore = m_voice.tally();
    m_showsWords = false;
    m_utterance.clear();
    m_keepsUtterance = true;
    m_loudFrom = m_loudTo = 0;
    m_startedCold = m_decoder->meanFrames() == 0;
    m_heardWithModelMean = m_startedCold && m_meanBefore->mean == m_decoder->modelMean;
    m_utteranceSamples = 0;
    m_wasInSpeech = false;
    m_utteranceStart = m_speechStart = m_fedSamples;
}

QString PocketSphinxRecognizer::recognisedWords(const char *hypothesis) const
{
    QStringList words = cleanHypothesis(hypothesis).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &word : words)
        word = m_decoder->forms.value(word, word);
    return words.join(QLatin1Char(' '));
}

void PocketSphinxRecognizer::commitUtterance(std::uint64_t speechEnd)
{
    ps_decoder_t *ps = m_decoder->ps;
    ps_end_utt(ps);
    m_inUtterance = false;
    QString last = recognisedWords(ps_get_hyp(ps, nullptr));
    const VoicedSpeechMeter::Tally heard = heardSoFar();
    const bool whole = m_keepsUtterance && !m_utterance.empty();
    bool readAlikeByBothMeans = false;
    if (!heard.hasVoice()) {
        // A whisper is read with the model's starting mean, as the stock
        // decoder reads it: the mean of a voice (the user's, or this
        // whisper's own on a second pass) made most whispered words
        // misheard ("no" read as "if", "thank you" as "I have": of thirty
        // words of two voices, the model's mean read eleven better and none
        // worse). But with the model's mean the decoder also reads words
        // into noise ("if" for a fan, "that" for a breath), which with the
        // sound's own mean it reads as nothing: what the meter takes for a
        // whisper is speech only where the decoder reads words with both,
        // or, where its own mean reads nothing, where the mean halfway
        // between the two reads the model's mean's very words: a whispered
        // "no" played through a sound server was read "no" with the model's
        // mean and halfway, as the stock decoder reads it, and nothing with
        // its own. A reading that holds as the mean moves halfway to the
        // sound's own is the sound's; one that noise gives the model's mean
        // (a guess on frames far from any word) does not hold. A stretch
        // whose shape moves at all, though too little for the meter to take
        // it for a whisper, is a whisper where the decoder reads the very
        // same words with the model's mean and with the sound's own: the
        // meter's count of moving frames turns on where a word whose mouth
        // hardly moves falls within its frames (espeak-ng's whispered "no"
        // through a sound server: taken for a whisper at 3 places of 16,
        // read "no" with both means at 14 of them), while noise, keys and
        // breath read nothing with their own mean. A stretch whose shape
        // never moves is not read again.
        const bool moves = heard.articulated + heard.movedBetween >= VoicedSpeechMeter::minimumMovingFrames;
        if ((heard.heldSpeech() || moves) && whole) {
            // The whisper's own mean is that of its own frames: the quiet
            // around it (a dither of one step after a gate's zeros) pulled a
            // mean over the whole utterance so far from the voice that a
            // whispered "no" read as nothing with it and halfway to it.
            std::vector<float> ownMean;
            std::ignore = decodeOnceMore(m_decoder->modelMean, &ownMean, loudSamples());
            const QString read = m_heardWithModelMean ? last : decodeOnceMore(m_decoder->modelMean);
            const QString withOwnMean = read.isEmpty() ? QString() : decodeOnceMore(ownMean);
            const QString halfway = read.isEmpty() || !withOwnMean.isEmpty() || !heard.heldSpeech()
                ? QString()
                : decodeHalfwayTo(ownMean);
            qCDebug(lcSpeech) << "without a voice:" << heard.articulated << "articulated frames of" << heard.loud
                              << "loud, syllables at" << heard.syllableDb() << "dB; heard" << last
                              << "; with the model's mean" << read << "; with its own" << withOwnMean
                              << "; halfway" << halfway;
            readAlikeByBothMeans = !read.isEmpty() && withOwnMean == read;
            if (heard.heldSpeech())
                last = withOwnMean.isEmpty() && halfway != read ? QString() : read;
            else
                last = readAlikeByBothMeans ? read : QString();
        }
    } else if (m_startedCold && whole && m_decoder->meanFrames() > 0) {
        // The first speech a decoder hears was decoded with the model's
        // starting mean (or one kept from an earlier launch), and ending it
        // set the mean from that speech: heard again, on the same frames, it
        // is heard as the next utterances will be. Against the model's own
        // mean that reading is kept where the decoder's path score for it is
        // better: over noise, where the model's mean is far from the sound,
        // it was (short answers over pink noise at 10 and 6 dB: "Yes." and
        // "Okay." where the first heard "yep" and "but hey"). Where it is
        // not, the first reading is kept: the speech's own mean had put it
        // further from the model (with digital silence around the words,
        // thirteen short answers scored worse every time, and "Yes." was
        // heard "yet", "Please." "praise"), and the first reading was never
        // the worse one there. Against a mean kept from an earlier launch
        // the score alone cannot choose: that mean is fitted to other
        // speech, and it scored better with 15 words of 25 heard right
        // against the second reading's 21. It chooses where the model's own
        // mean reads the same words as the kept one: a reading two means
        // agree on does not hang on either (in digital silence "Yes." "No."
        // and "Please." of the voice the mean was kept from, which the
        // second reading heard "yet", "you" and "praise"; the 25 words
        // above were read otherwise with each mean). Else the second
        // reading is kept. Where the model's mean read it first and the
        // better score alone would put the second in its place, the mean
        // halfway between the two has the casting vote: a deep voice's
        // "yes" (espeak-ng at its lowest pitch, played through a sound
        // server) was read "yes" with the model's mean and halfway, as the
        // stock decoder reads it, and "yeah" with its own, which scored
        // better; over noise the halfway mean read the second's words
        // ("Yes.", "Okay.", "Thank you." over pink noise at 10 dB, a sentence
        // over a hum, "Yes." over a hummed tune).
        const std::vector<float> ownMean = m_decoder->meanState().mean;
        const int frames = ps_get_n_frames(ps);
        const int32 firstScore = pathScore();
        const QString again = decodeOnceMore(ownMean);
        const int32 againScore = pathScore();
        // Nothing heard with its own mean is the room's sound, not words,
        // whatever the two other means read into it.
        const bool firstAsTheModelReads = m_heardWithModelMean
            || (!again.isEmpty() && againScore <= firstScore && decodeOnceMore(m_decoder->modelMean) == last);
        const bool halfwayReadsTheFirst = m_heardWithModelMean && againScore > firstScore && again != last
            && !again.isEmpty() && decodeHalfwayTo(ownMean) == last;
        qCDebug(lcSpeech) << "first utterance decoded again with its own mean:" << m_utterance.size() << "samples,"
                          << frames << "and" << ps_get_n_frames(ps) << "frames; heard" << last << "scoring"
                          << firstScore << "then" << again << "scoring" << againScore
                          << (firstAsTheModelReads ? "; the first as the model's mean reads it" : "")
                          << (halfwayReadsTheFirst ? ", halfway too" : "");
        if ((againScore > firstScore && !halfwayReadsTheFirst) || !firstAsTheModelReads)
            last = again;
    }
    m_keepsUtterance = false;
    m_utterance.clear();
    const bool nothing = last.isEmpty() || (!readAlikeByBothMeans && heardNothing(last));
    if (nothing || !heard.hasVoice()) {
        // The mean, its sums and its frames are put back as the utterance
        // found them: ending it set them from the room alone, which made
        // the next words misheard, and a decoder that has heard no speech
        // yet stays cold, so its first speech is still decoded once more.
        // A whisper's mean is no voice's either: the next words said aloud
        // are heard as if it had not been.
        m_decoder->restoreMean(*m_meanBefore);
    } else {
        m_decoder->storeMean();
    }
    if (nothing) {
        last.clear();
    } else {
        const QString sentence = shapedSentence(last, true);
        m_committed = m_committed.isEmpty() ? sentence : m_committed + QLatin1Char(' ') + sentence;
        m_finishedSpans.push_back(
            {double(m_speechStart) / sampleRate, double(std::max(speechEnd, m_speechStart)) / sampleRate});
    }
    m_hypothesis.clear();
}

VoicedSpeechMeter::Tally PocketSphinxRecognizer::heardSoFar() const
{
    return m_voice.tally() - m_voiceBefore;
}

bool PocketSphinxRecognizer::heardNothing(const QString &words) const
{
    const VoicedSpeechMeter::Tally heard = heardSoFar();
    if (words.isEmpty())
        return true;
    if (heard.heldSpeech())
        return false;
    const VoicedSpeechMeter::AtLevel own = heard.voicesOwn();
    qCDebug(lcSpeech) << "words in an utterance without speech taken for other sounds:" << heard.speech
                      << "voiced frames," << heard.newVowels << "of new vowels," << heard.articulated
                      << "articulated, of" << heard.frames << "; the voice's own:" << own.voiced << "voiced,"
                      << own.newVowels << "of new vowels," << own.articulated << "articulated, of" << own.loud;
    return true;
}

std::int32_t PocketSphinxRecognizer::pathScore() const
{
    int32 score = 0;
    ps_get_hyp(m_decoder->ps, &score);
    return score;
}

bool PocketSphinxRecognizer::voiceHeard() const
{
    return heardSoFar().heldSpeech();
}

std::span<const std::int16_t> PocketSphinxRecognizer::loudSamples() const
{
    const std::size_t from = m_loudFrom - std::min(m_loudFrom, stepSamples);
    const std::size_t to = std::min(m_utterance.size(), m_loudTo + stepSamples);
    return m_loudTo > m_loudFrom ? std::span<const std::int16_t>(m_utterance).subspan(from, to - from)
                                 : std::span<const std::int16_t>(m_utterance);
}

QString PocketSphinxRecognizer::decodeOnceMore(const std::vector<float> &mean, std::vector<float> *ownMean,
                                               std::span<const std::int16_t> samples)
{
    if (samples.empty())
        samples = m_utterance;
    ps_decoder_t *ps = m_decoder->ps;
    cmn_t *cmn = ps_get_feat(ps)->cmn_struct;
    const MeanState after = m_decoder->meanState();
    if (mean.size() != after.mean.size())
        return recognisedWords(ps_get_hyp(ps, nullptr));
    // The voice detector starts afresh, as it did for the first pass: left
    // with the noise level of that pass's end it dropped the phrase's first
    // frames. The mean's running sums start empty too, so the mean stays put
    // through the pass, and they are put back afterwards: the speech counts
    // once in the mean that the next utterances start from.
    ps_start_stream(ps);
    std::copy(mean.begin(), mean.end(), cmn->cmn_mean);
    std::fill(cmn->sum, cmn->sum + cmn->veclen, mfcc_t(0));
    cmn->nframe = 0;
    ps_start_utt(ps);
    ps_process_raw(ps, samples.data(), samples.size(), FALSE, FALSE);
    ps_end_utt(ps);
    const QString words = recognisedWords(ps_get_hyp(ps, nullptr));
    if (ownMean)
        *ownMean = m_decoder->meanState().mean;
    m_decoder->restoreMean(after);
    return words;
}

QString PocketSphinxRecognizer::decodeHalfwayTo(const std::vector<float> &ownMean)
{
    std::vector<float> mean = m_decoder->modelMean;
    if (mean.size() != ownMean.size())
        return recognisedWords(ps_get_hyp(m_decoder->ps, nullptr));
    for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] = (mean[i] + ownMean[i]) / 2;
    return decodeOnceMore(mean);
}

void PocketSphinxRecognizer::updateText()
{
    if (m_hypothesis.isEmpty())
        m_text = m_committed;
    else if (m_committed.isEmpty())
        m_text = m_hypothesis;
    else
        m_text = m_committed + QLatin1Char(' ') + m_hypothesis;
}

bool PocketSphinxRecognizer::feed(std::span<const float> samples)
{
    const QString before = m_text;
    // Decoded in whole steps, wherever the pieces handed over end: the
    // decoder looks ahead over the frames it is given at once, and the
    // utterance ends where a step does, so the same audio reads the same
    // however a busy machine cuts it. The rest waits for the next piece.
    while (!samples.empty()) {
        const std::size_t waiting = m_pcm.size();
        const std::size_t taken = std::min(stepSamples - waiting, samples.size());
        m_pcm.resize(waiting + taken);
        toPcm(samples.first(taken), m_pcm.data() + waiting);
        samples = samples.subspan(taken);
        if (m_pcm.size() == stepSamples)
            decodeStep();
    }
    updateText();
    return m_text != before;
}

void PocketSphinxRecognizer::decodeStep()
{
    const std::size_t count = m_pcm.size();
    if (!m_inUtterance)
        startUtterance();
    if (m_keepsUtterance) {
        if (m_utterance.size() + count <= maximumRedecodedSamples)
            m_utterance.insert(m_utterance.end(), m_pcm.begin(), m_pcm.end());
        else
            m_keepsUtterance = false;
    }
    const std::size_t loudBefore = m_voice.tally().loud;
    m_voice.feed(std::span<const std::int16_t>(m_pcm));
    if (m_keepsUtterance && m_voice.tally().loud > loudBefore) {
        if (m_loudTo == m_loudFrom)
            m_loudFrom = m_utterance.size() - count;
        m_loudTo = m_utterance.size();
    }
    ps_process_raw(m_decoder->ps, m_pcm.data(), count, FALSE, FALSE);
    m_pcm.clear();
    const std::uint64_t stepStart = std::exchange(m_fedSamples, m_fedSamples + count);
    m_utteranceSamples += count;
    const bool inSpeech = ps_get_in_speech(m_decoder->ps) != 0;
    // The detector says so once speech has lasted a moment: it began
    // that long before this step, though not before the utterance.
    if (inSpeech && !m_wasInSpeech)
        m_speechStart = std::max(m_utteranceStart, stepStart - std::min(stepStart, m_speechOnsetLagSamples));
    // The words so far show only once the utterance was judged to hold
    // speech: noise alone reads as "if" on the way, and a recogniser given
    // up on as stalled types the words last shown.
    const QString words = recognisedWords(ps_get_hyp(m_decoder->ps, nullptr));
    // Once shown, the guess stays shown until the utterance ends: the
    // judgement may still turn as more is heard, and it is the one at the
    // end that decides what is kept (see commitUtterance).
    m_showsWords = m_showsWords || voiceHeard();
    m_hypothesis = m_showsWords ? shapedSentence(words, false) : QString();
    // A pause ends the utterance; so does its length, so a meeting
    // without pauses still commits its text every so often.
    if (m_wasInSpeech && !inSpeech)
        commitUtterance(m_fedSamples - std::min(m_fedSamples, m_speechEndLagSamples));
    else if (m_utteranceSamples >= m_maximumUtteranceSamples)
        commitUtterance(m_fedSamples);
    else
        m_wasInSpeech = inSpeech;
}

QString PocketSphinxRecognizer::finish()
{
    if (!m_pcm.empty())
        decodeStep();
    if (m_inUtterance)
        commitUtterance(m_fedSamples);
    updateText();
    return m_text;
}

QString PocketSphinxRecognizer::storedMeanPath()
{
    return QDir(ZidiPaths::appDirectory(QStringLiteral(ZIDI_APP_NAME))).filePath(QStringLiteral("speech-mean.json"));
}

QByteArray PocketSphinxRecognizer::encodedMean(const CepstralMean &mean)
{
    QJsonArray values;
    for (const float v : mean.values)
        values.append(double(v));
    return ZidiJson::encodePretty(QJsonObject{{QStringLiteral("frames"), mean.frames},
                                              {QStringLiteral("mean"), values}});
}

std::optional<PocketSphinxRecognizer::CepstralMean>
PocketSphinxRecognizer::decodedMean(const QByteArray &json, std::span<const float> modelMean)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const auto frames = ZidiJson::wholeNumber(object.value(QStringLiteral("frames")), 1, maximumMeanFrames);
    const QJsonArray values = object.value(QStringLiteral("mean")).toArray();
    if (!frames || modelMean.empty() || values.size() != qsizetype(modelMean.size()))
        return std::nullopt;
    CepstralMean mean;
    mean.frames = int(*frames);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values[i].isDouble())
            return std::nullopt;
        const double v = values[i].toDouble();
        const double allowed = i == 0 ? maximumLoudnessOffset : maximumShapeOffset;
        // Not-a-number fails the comparison too.
        if (!(std::abs(v - double(modelMean[std::size_t(i)])) <= allowed))
            return std::nullopt;
        mean.values.push_back(float(v));
    }
    return mean;
}

QStringList PocketSphinxRecognizer::contextualWords(const QString &contextualString)
{
    QStringList words;
    QString current;
    const auto flush = [&] {
        while (current.endsWith(QLatin1Char('\'')))
            current.chop(1);
        if (!current.isEmpty())
            words.append(current);
        current.clear();
    };
    for (const QChar c : contextualString) {
        const char16_t u = c.unicode();
        const bool letterOrDigit = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (letterOrDigit || (u == u'\'' && !current.isEmpty()))
            current.append(c);
        else
            flush();
    }
    flush();
    return words;
}

QString PocketSphinxRecognizer::pronunciationFor(const QString &word,
                                                 const std::function<QString(const QString &)> &lookup)
{
    if (word.isEmpty() || word.size() > maximumWordLength)
        return {};
    const bool acronym = word.size() >= 2 && word.size() <= 8
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
    if (acronym) {
        QStringList phones;
        for (const QChar c : word)
            phones.append(QLatin1String(letterPhones[c.unicode() - u'A']));
        return phones.join(QLatin1Char(' '));
    }
    const QString lower = word.toLower();
    // Two known words, the longer first part preferred ("github" is "git" + "hub").
    for (qsizetype split = lower.size() - 2; split >= 2; --split) {
        const QString first = lookup(lower.left(split));
        if (first.isEmpty())
            continue;
        const QString second = lookup(lower.mid(split));
        if (!second.isEmpty())
            return first + QLatin1Char(' ') + second;
    }
    return {};
}

QString PocketSphinxRecognizer::shapedSentence(const QString &words, bool finished)
{
    QStringList tokens = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return {};
    for (QString &token : tokens) {
        if (token == QLatin1String("i") || token.startsWith(QLatin1String("i'")))
            token[0] = u'I';
    }
    QString &first = tokens.first();
    if (first == first.toLower())
        first[0] = first[0].toUpper();
    QString sentence = tokens.join(QLatin1Char(' '));
    if (finished && !sentence.endsWith(QLatin1Char('.')) && !sentence.endsWith(QLatin1Char('?'))
        && !sentence.endsWith(QLatin1Char('!')))
        sentence.append(QLatin1Char('.'));
    return sentence;
}

QString PocketSphinxRecognizer::cleanHypothesis(const char *hypothesis)
{
    if (!hypothesis)
        return {};
    QStringList kept;
    for (QString token : QString::fromUtf8(hypothesis).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1Char('<')) || token.startsWith(QLatin1Char('[')) || token.startsWith(u"++"))
            continue;
        const qsizetype open = token.lastIndexOf(QLatin1Char('('));
        if (open > 0 && token.endsWith(QLatin1Char(')')))
            token.truncate(open);
        kept.append(token);
    }
    return kept.join(QLatin1Char(' '));
}
