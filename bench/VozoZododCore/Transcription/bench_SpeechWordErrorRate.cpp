// How many words the dictation road gets wrong, against PocketSphinx's own
// command-line decoder on the same recordings, spoken at start-up by two
// voices: twenty Harvard sentences by Festival's HTS voice (festival,
// festvox-us-slt-hts), close to the model's starting cepstral mean, and
// twelve everyday phrases by espeak-ng's plain en-us voice at 200 words a
// minute, far from that mean as many real voices and microphones are (sox,
// paplay and pocketsphinx_continuous needed too; run under the test services
// for the sound server: scripts/bench.sh -R SpeechWordErrorRate). Each
// dictation begins with half a second of digital silence, as a noise-gated
// microphone gives.
//
//   Road/voice:V/firstAfterLaunch:0
//                    each sentence played into the virtual microphone,
//                    captured, heard by a live session on the preloaded
//                    decoder that heard the sentences before it, final text
//                    compared with the sentence: "wer" is word errors
//                    (substitutions, deletions, insertions) over the words
//                    said, all sentences together; "wer_cli" the same for
//                    `pocketsphinx_continuous -infile` on the files, the
//                    stock decoder (target: wer at most wer_cli).
//   Road/voice:V/firstAfterLaunch:1
//                    each sentence on a freshly loaded decoder, as the first
//                    dictation after launch ("wer"), then the same sentence
//                    again on that decoder ("wer_repeat"); "first_worse" is
//                    how many sentences the first heard worse than the
//                    repeat (target: wer within 10 points of wer_repeat).
// "stop_to_final" is the mean time from the end of capture to the final
// text, in seconds ("stop_to_final_repeat" for the repeats).
//   Placed/voice:V  the same files fed straight to recognisers on one warm
//                    decoder, as a live session feeds them but without the
//                    sound server, after half a second of zeros and 0 to
//                    140 samples more (eight placements, each on a decoder
//                    fresh from the model): "wer" over all of them,
//                    "wer_best" and "wer_worst" the best and worst placement.
//                    The Road rows' figure turns on where the sound server's
//                    delay puts the words within the decoder's frames and
//                    steps, which differs from run to run (one build read the
//                    Harvard sentences with 36 to 43 errors as the placement
//                    moved); this one is the same every run, so two builds
//                    are compared by it.
// The texts heard are printed to standard error.

#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const QStringList harvard = {
    QStringLiteral("The birch canoe slid on the smooth planks."),
    QStringLiteral("Glue the sheet to the dark blue background."),
    QStringLiteral("It's easy to tell the depth of a well."),
    QStringLiteral("These days a chicken leg is a rare dish."),
    QStringLiteral("Rice is often served in round bowls."),
    QStringLiteral("The juice of lemons makes fine punch."),
    QStringLiteral("The box was thrown beside the parked truck."),
    QStringLiteral("The hogs were fed chopped corn and garbage."),
    QStringLiteral("Four hours of steady work faced us."),
    QStringLiteral("A large size in stockings is hard to sell."),
    QStringLiteral("The boy was there when the sun rose."),
    QStringLiteral("A rod is used to catch pink salmon."),
    QStringLiteral("The source of the huge river is the clear spring."),
    QStringLiteral("Kick the ball straight and follow through."),
    QStringLiteral("Help the woman get back to her feet."),
    QStringLiteral("A pot of tea helps to pass the evening."),
    QStringLiteral("Smoky fires lack flame and heat."),
    QStringLiteral("The soft cushion broke the man's fall."),
    QStringLiteral("The salt breeze came across from the sea."),
    QStringLiteral("The girl at the booth sold fifty bonds."),
};

// What people dictate: short everyday phrases, for espeak-ng's voice, which
// gets most words of the Harvard sentences wrong however its mean is set.
const QStringList everyday = {
    QStringLiteral("Please send the quarterly report today."),
    QStringLiteral("The meeting starts at ten in the morning."),
    QStringLiteral("Thank you for your help today."),
    QStringLiteral("Call me when you get to the office."),
    QStringLiteral("Where is the station?"),
    QStringLiteral("The weather is nice today."),
    QStringLiteral("Can you book a table for two?"),
    QStringLiteral("I will answer your email tomorrow."),
    QStringLiteral("Let us meet for lunch next week."),
    QStringLiteral("Turn off the lights in the kitchen."),
    QStringLiteral("Remind me to buy milk."),
    QStringLiteral("The train leaves at five."),
};

QStringList words(const QString &text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// Word-level edit distance.
qsizetype wordErrors(const QStringList &said, const QStringList &heard)
{
    std::vector<qsizetype> row(std::size_t(heard.size()) + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= said.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j) - 1] + 1,
                                             diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[std::size_t(heard.size())];
}

enum class Voice { festival, espeak };

struct Fixture
{
    QTemporaryDir dir;
    QStringList sentences;
    QStringList paths;

    explicit Fixture(Voice voice)
        : sentences(voice == Voice::festival ? harvard : everyday)
    {
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("sentence-%1.wav").arg(i + 1));
            const bool made = voice == Voice::festival
                ? ZidiSpeechFixtures::makeNaturalSpeech(sentences[i], path)
                : ZidiSpeechFixtures::makeSpeech(sentences[i], path, QStringLiteral("en-us"));
            if (!made)
                return;
            paths.append(path);
        }
    }
    bool ready() const { return paths.size() == sentences.size(); }
};

const Fixture &fixture(Voice voice)
{
    if (voice == Voice::festival) {
        static const Fixture festival(Voice::festival);
        return festival;
    }
    static const Fixture espeak(Voice::espeak);
    return espeak;
}

// Word error rate over all sentences of the texts heard.
struct Score
{
    qsizetype errors = 0, said = 0;
    double waited = 0;
    int heard = 0;
    qsizetype add(const QString &sentence, const QString &text, const char *who)
    {
        const qsizetype wrong = wordErrors(words(sentence), words(text));
        errors += wrong;
        said += words(sentence).size();
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(text));
        return wrong;
    }
    double rate() const { return said ? double(errors) / double(said) : 0.0; }
    double meanWait() const { return heard ? waited / heard : 0.0; }
};

struct Heard
{
    QString text;
    double stopToFinal = 0; // seconds from the end of capture to the final text
};

// The file played into the microphone after half a second of digital
// silence, captured and heard by a live session.
Heard throughTheRoad(const QString &path)
{
    LiveAppleSpeechSession session;
    if (!session.start(VoiceLanguageMode::english, {}, [](const QString &) {}))
        return {};
    AudioCaptureService capture;
    if (!capture.startCapture(QString(), false,
                              [&session](std::span<const float> samples) { session.appendAudioBuffer(samples); }, {}))
        return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ZidiSpeechFixtures::play(QStringLiteral("micfeed"), path);
    capture.stopCapture();
    QElapsedTimer clock;
    clock.start();
    QFuture<QString> final = session.finishAndAwaitFinalText(60);
    final.waitForFinished();
    return {final.result(), double(clock.nsecsElapsed()) / 1e9};
}

QString commandLineDecoder(const QString &path)
{
    const QString model = QStringLiteral("/usr/share/pocketsphinx/model");
    QByteArray output;
    ZidiSpeechFixtures::run(QStringLiteral("pocketsphinx_continuous"),
                            {QStringLiteral("-infile"), path, QStringLiteral("-hmm"), model + QStringLiteral("/en-us/en-us"),
                             QStringLiteral("-lm"), model + QStringLiteral("/en-us/en-us.lm.bin"),
                             QStringLiteral("-dict"), model + QStringLiteral("/en-us/cmudict-en-us.dict"),
                             QStringLiteral("-logfn"), QStringLiteral("/dev/null")},
                            &output);
    return QString::fromUtf8(output).simplified();
}

// The file after half a second of zeros and `shift` samples more, then
// the tenths of a second a capture goes on after the player ends, heard by a
// recogniser on the pool's decoder.
QString placedStraightIn(const QString &path, std::size_t shift)
{
    const std::optional<ZidiSpeechFixtures::Wav> wav = ZidiSpeechFixtures::readWav(path);
    auto recognizer = PocketSphinxRecognizer::create({}, LiveAppleSpeechSession::maximumContextualStrings,
                                                     LiveAppleSpeechSession::maximumUtteranceSeconds, nullptr);
    if (!wav || !recognizer)
        return {};
    std::vector<float> samples(8000 + shift, 0.0f);
    samples.insert(samples.end(), wav->samples.begin(), wav->samples.end());
    samples.insert(samples.end(), 2400, 0.0f);
    recognizer->feed(samples);
    return recognizer->finish();
}

void Road(benchmark::State &state)
{
    const Voice voice = state.range(0) == 0 ? Voice::festival : Voice::espeak;
    const bool firstAfterLaunch = state.range(1) != 0;
    const Fixture &f = fixture(voice);
    if (!f.ready()) {
        state.SkipWithError("the voice could not speak the sentences");
        return;
    }
    Score road, repeat, cli;
    int firstWorse = 0;
    const auto hear = [](Score &score, const QString &sentence, const QString &path, const char *who) {
        const Heard heard = throughTheRoad(path);
        score.waited += heard.stopToFinal;
        ++score.heard;
        return score.add(sentence, heard.text, who);
    };
    for (auto _ : state) {
        road = repeat = {};
        firstWorse = 0;
        LiveAppleSpeechSession::preloadRecognizer();
        for (qsizetype i = 0; i < f.paths.size(); ++i) {
            if (!firstAfterLaunch) {
                hear(road, f.sentences[i], f.paths[i], "road");
                continue;
            }
            PocketSphinxRecognizer::releaseIdleDecoders();
            const qsizetype first = hear(road, f.sentences[i], f.paths[i], "first");
            if (first > hear(repeat, f.sentences[i], f.paths[i], "repeat"))
                ++firstWorse;
        }
    }
    for (qsizetype i = 0; i < f.paths.size(); ++i)
        cli.add(f.sentences[i], commandLineDecoder(f.paths[i]), "cli");
    state.counters["wer"] = road.rate();
    state.counters["wer_cli"] = cli.rate();
    state.counters["stop_to_final"] = road.meanWait();
    if (firstAfterLaunch) {
        state.counters["wer_repeat"] = repeat.rate();
        state.counters["first_worse"] = firstWorse;
        state.counters["stop_to_final_repeat"] = repeat.meanWait();
    }
}

void Placed(benchmark::State &state)
{
    const Fixture &f = fixture(state.range(0) == 0 ? Voice::festival : Voice::espeak);
    if (!f.ready()) {
        state.SkipWithError("the voice could not speak the sentences");
        return;
    }
    constexpr std::size_t placements = 8, apart = 20;
    Score all;
    double best = 1, worst = 0;
    for (auto _ : state) {
        all = {};
        best = 1;
        worst = 0;
        for (std::size_t placement = 0; placement < placements; ++placement) {
            PocketSphinxRecognizer::releaseIdleDecoders();
            QFile::remove(PocketSphinxRecognizer::storedMeanPath());
            Score placed;
            for (qsizetype i = 0; i < f.paths.size(); ++i)
                placed.add(f.sentences[i], placedStraightIn(f.paths[i], placement * apart), "placed");
            all.errors += placed.errors;
            all.said += placed.said;
            best = std::min(best, placed.rate());
            worst = std::max(worst, placed.rate());
        }
    }
    state.counters["wer"] = all.rate();
    state.counters["wer_best"] = best;
    state.counters["wer_worst"] = worst;
}

} // namespace

// voice: 0 Festival's HTS voice, 1 espeak-ng en-us.
BENCHMARK(Road)
    ->ArgNames({"voice", "firstAfterLaunch"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(Placed)->ArgNames({"voice"})->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1);

// The sessions make their time limits on this thread: a Qt one.
ZIDI_BENCHMARK_MAIN(QCoreApplication)
