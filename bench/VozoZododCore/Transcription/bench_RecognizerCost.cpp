// What live recognition costs the processor: PocketSphinx with everything
// the recogniser does around it (the voice meter, the utterance shaping),
// fed a minute of audio in 20 ms buffers as the capture hands it over, on
// this thread, from a decoder already loaded. A meeting runs one recogniser
// per side, so a two-sided minute costs about twice the figure.
//
//   Minute/sound:S   S 0: speech, sentences by espeak-ng's en-us and
//                    en-us+klatt2 voices with a second's pause between them
//                    over a quiet room's pink noise (-60 dBFS); S 1: the room
//                    alone, as a meeting's silent side; S 2: chords held
//                    half a second each, voiced but no speech.
//                    "cpu_s_per_audio_min" is this process's processor time
//                    per minute of audio (target: at most the figure of the
//                    recogniser before the voice meter came).
//
// Processor time moves with what else runs on a busy machine (caches,
// frequency); for a count that does not, run one sound under callgrind and
// read the instructions of hearTheMinute, over the three rounds (a third of
// it is the minute's figure):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*hearTheMinute*'
//     build/bench/.../bench_RecognizerCost --benchmark_filter='sound:0'
// (on one line), from a build configured with -DVOZOZODOD_SPLIT_DWARF=OFF:
// valgrind cannot read the debug information kept in .dwo files, and gives
// up. Each round starts from the same state as in another run: the decoder
// is loaded in a data folder of the program's own, so no cepstral mean kept
// by the app or an earlier run changes how the first round hears
// (espeak-ng, sox needed).

#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

constexpr std::size_t bufferSamples = 320;
constexpr std::size_t minuteSamples = 60 * 16000;

const QStringList sentences = {
    QStringLiteral("the committee met on tuesday to discuss the budget for next year"),
    QStringLiteral("we will need more time to finish the report"),
    QStringLiteral("please send your notes to the team before friday"),
    QStringLiteral("the weather was cold and windy but everyone arrived on time"),
    QStringLiteral("can you book a table for two at the usual place"),
    QStringLiteral("thank you all for coming and see you next week"),
};

// The minute of each sound, made once; empty when a tool failed.
const std::vector<float> &minute(int sound)
{
    static QTemporaryDir dir;
    static std::vector<float> minutes[3];
    std::vector<float> &made = minutes[sound];
    if (!made.empty() || !dir.isValid())
        return made;
    using ZidiSpeechFixtures::Noise;
    std::vector<float> audio = ZidiSpeechFixtures::noiseAtLevel(Noise::pink, dir.path(), sound == 1 ? -50.0 : -60.0, 10.0);
    if (audio.empty())
        return made;
    if (sound == 2) {
        const std::vector<float> chords = ZidiSpeechFixtures::noiseAtLevel(Noise::music, dir.path(), -30.0, 10.0);
        ZidiSpeechFixtures::addAt(audio, chords, 0.0);
    }
    std::vector<float> speech;
    for (qsizetype i = 0; sound == 0 && i < sentences.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("sentence-%1.wav").arg(i));
        const QString voice = i % 2 ? QStringLiteral("en-us") : ZidiSpeechFixtures::englishVoice;
        const auto wav = ZidiSpeechFixtures::makeSpeech(sentences[i], path, voice) ? ZidiSpeechFixtures::readWav(path)
                                                                                    : std::nullopt;
        if (!wav)
            return made;
        speech.insert(speech.end(), wav->samples.begin(), wav->samples.end());
        speech.insert(speech.end(), 16000, 0.0f);
    }
    while (made.size() < minuteSamples) {
        std::vector<float> piece = audio;
        ZidiSpeechFixtures::addAt(piece, speech, 0.0);
        made.insert(made.end(), piece.begin(), piece.end());
        if (speech.size() > piece.size())
            speech.erase(speech.begin(), speech.begin() + std::ptrdiff_t(piece.size()));
        else
            speech.clear();
    }
    made.resize(minuteSamples);
    return made;
}

double processSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

[[gnu::noinline]] QString hearTheMinute(PocketSphinxRecognizer &recognizer, const std::vector<float> &audio)
{
    for (std::size_t at = 0; at < audio.size(); at += bufferSamples)
        recognizer.feed(std::span<const float>(audio).subspan(at, std::min(bufferSamples, audio.size() - at)));
    return recognizer.finish();
}

void Minute(benchmark::State &state)
{
    // Before the decoder loads: it starts from the mean a launch before kept,
    // and a minute of speech keeps its own in the app's data folder.
    static ZidiTestEnvironment environment;
    const std::vector<float> &audio = minute(int(state.range(0)));
    if (audio.empty()) {
        state.SkipWithError("the sound could not be made");
        return;
    }
    double spent = 0;
    QString heard;
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        // From the pool after the first round: the load is not counted.
        auto recognizer = PocketSphinxRecognizer::create({}, 0, 30.0, &error);
        if (!recognizer) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.ResumeTiming();
        const double before = processSeconds();
        heard = hearTheMinute(*recognizer, audio);
        spent += processSeconds() - before;
    }
    state.counters["cpu_s_per_audio_min"] = spent / double(state.iterations());
    state.counters["words"] = double(heard.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

} // namespace

BENCHMARK(Minute)->ArgName("sound")->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(3)->MeasureProcessCPUTime();

ZIDI_BENCHMARK_MAIN(QCoreApplication)
