// How many words the dictation road gets wrong, against PocketSphinx's own
// command-line decoder on the same recordings. Twenty Harvard sentences are
// spoken by Festival's HTS voice at start-up (festival, festvox-us-slt-hts,
// sox, paplay and pocketsphinx_continuous needed; run under the test services
// for the sound server: scripts/bench.sh -R SpeechWordErrorRate).
//
//   Road/Warm        each sentence played into the virtual microphone,
//                    captured, heard by a live session on the preloaded
//                    decoder, final text compared with the sentence: "wer"
//                    is word errors (substitutions, deletions, insertions)
//                    over the words said, all sentences together; "wer_cli"
//                    the same for `pocketsphinx_continuous -infile` on the
//                    files (target: wer at most wer_cli).
//   Road/FirstAfterLaunch
//                    the same, each sentence on a freshly loaded decoder, as
//                    the first dictation after launch (target: within a few
//                    points of Road/Warm).
// The texts heard are printed to standard error.

#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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

struct Fixture
{
    QTemporaryDir dir;
    QStringList paths;

    Fixture()
    {
        for (qsizetype i = 0; i < harvard.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("harvard-%1.wav").arg(i + 1));
            if (!ZidiSpeechFixtures::makeNaturalSpeech(harvard[i], path))
                return;
            paths.append(path);
        }
    }
    bool ready() const { return paths.size() == harvard.size(); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Word error rate over all sentences of the texts heard.
struct Score
{
    qsizetype errors = 0, said = 0;
    void add(const QString &sentence, const QString &heard, const char *who)
    {
        errors += wordErrors(words(sentence), words(heard));
        said += words(sentence).size();
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(heard));
    }
    double rate() const { return said ? double(errors) / double(said) : 0.0; }
};

// The file played into the microphone, captured and heard by a live session.
QString throughTheRoad(const QString &path)
{
    LiveAppleSpeechSession session;
    if (!session.start(VoiceLanguageMode::english, {}, [](const QString &) {}))
        return {};
    AudioCaptureService capture;
    if (!capture.startCapture(QString(), false,
                              [&session](std::span<const float> samples) { session.appendAudioBuffer(samples); }, {}))
        return {};
    ZidiSpeechFixtures::play(QStringLiteral("micfeed"), path);
    capture.stopCapture();
    QFuture<QString> final = session.finishAndAwaitFinalText(60);
    final.waitForFinished();
    return final.result();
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

void Road(benchmark::State &state)
{
    const bool firstAfterLaunch = state.range(0) != 0;
    const Fixture &f = fixture();
    if (!f.ready()) {
        state.SkipWithError("Festival's HTS voice could not speak the sentences");
        return;
    }
    Score road, cli;
    for (auto _ : state) {
        road = {};
        LiveAppleSpeechSession::preloadRecognizer();
        for (qsizetype i = 0; i < f.paths.size(); ++i) {
            if (firstAfterLaunch)
                PocketSphinxRecognizer::releaseIdleDecoders();
            road.add(harvard[i], throughTheRoad(f.paths[i]), firstAfterLaunch ? "first" : "road");
        }
    }
    for (qsizetype i = 0; i < f.paths.size(); ++i)
        cli.add(harvard[i], commandLineDecoder(f.paths[i]), "cli");
    state.counters["wer"] = road.rate();
    state.counters["wer_cli"] = cli.rate();
}

} // namespace

BENCHMARK(Road)->ArgName("firstAfterLaunch")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// The sessions make their time limits on this thread: a Qt one.
ZIDI_BENCHMARK_MAIN(QCoreApplication)
