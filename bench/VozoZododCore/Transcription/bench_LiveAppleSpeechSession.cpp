// Speed of live recognition on PocketSphinx, with spoken fixtures made by
// espeak-ng at start-up (espeak-ng, sox and pocketsphinx_continuous needed).
//
//   RealTimeFactor        a 30 s fixture fed at once through a fresh session,
//                         recogniser load included: "rtf" is wall time over
//                         audio time (target below 0.3 on one core);
//                         "vs_continuous" divides it by the time of
//                         `pocketsphinx_continuous -infile` on the same file
//                         (target at most 1).
//   FirstPartial          the fixture fed at real-time pace in 20 ms buffers:
//                         time from speech onset to the first partial text
//                         (target below 500 ms).
//   FinishToFinal         after recognition caught up with a 5 s phrase:
//                         finishAndAwaitFinalText until the final text
//                         (target below 300 ms).
//   Meeting/<minutes>     an hour-long meeting decoded as fast as it goes:
//                         "rss_growth_mb" (target below 20) and the ratio of
//                         the last minute's decoding time to the first's
//                         ("late_vs_early", target about 1).
//   AppendAudioBuffer     one 20 ms buffer handed over on the audio thread
//                         (target below 5 µs).

#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiSpeechFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t bufferSamples = 320;
constexpr double sampleRate = 16000.0;

const QString passage = QStringLiteral(
    "the committee met on tuesday to discuss the budget for next year and agreed to move the project forward "
    "we will need more time to finish the report so please send your notes to the team before friday "
    "the weather was cold and windy but everyone arrived on time for the morning session");

struct Fixture
{
    QTemporaryDir dir;
    QString thirtySecondsPath;
    std::vector<float> thirtySeconds;
    std::vector<float> phrase;

    Fixture()
    {
        const QString passagePath = dir.filePath(QStringLiteral("passage.wav"));
        const QString phrasePath = dir.filePath(QStringLiteral("phrase.wav"));
        ZidiSpeechFixtures::makeSpeech(passage, passagePath);
        ZidiSpeechFixtures::makeSpeech(QStringLiteral("please send the report to the team tomorrow morning"),
                                       phrasePath);
        const auto one = ZidiSpeechFixtures::readWav(passagePath);
        const auto two = ZidiSpeechFixtures::readWav(phrasePath);
        if (!one || !two)
            return;
        phrase = two->samples;
        while (thirtySeconds.size() < std::size_t(30 * sampleRate))
            thirtySeconds.insert(thirtySeconds.end(), one->samples.begin(), one->samples.end());
        thirtySeconds.resize(std::size_t(30 * sampleRate));
        thirtySecondsPath = dir.filePath(QStringLiteral("thirty.wav"));
        QByteArray pcm;
        for (float s : thirtySeconds) {
            const auto v = qint16(std::lrint(s * 32767.0f));
            pcm.append(reinterpret_cast<const char *>(&v), 2);
        }
        QFile raw(thirtySecondsPath + QStringLiteral(".raw"));
        if (raw.open(QIODevice::WriteOnly))
            raw.write(pcm);
        raw.close();
        ZidiSpeechFixtures::run(QStringLiteral("sox"),
                                {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                 QStringLiteral("16000"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                 QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"),
                                 raw.fileName(), thirtySecondsPath});
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void feedAll(LiveAppleSpeechSession &session, const std::vector<float> &samples)
{
    for (std::size_t at = 0; at < samples.size(); at += bufferSamples)
        session.appendAudioBuffer(
            std::span<const float>(samples).subspan(at, std::min(bufferSamples, samples.size() - at)));
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

double continuousSeconds(const QString &wav)
{
    const QString model = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("pocketsphinx_continuous"),
                  {QStringLiteral("-infile"), wav, QStringLiteral("-hmm"), model + QStringLiteral("/en-us"),
                   QStringLiteral("-lm"), model + QStringLiteral("/en-us.lm.bin"), QStringLiteral("-dict"),
                   model + QStringLiteral("/cmudict-en-us.dict")});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return 0.0;
    return double(clock.nsecsElapsed()) / 1e9;
}

void RealTimeFactor(benchmark::State &state)
{
    const Fixture &f = fixture();
    double total = 0.0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A session of its own with a recogniser loaded for it, like the
        // command-line tool loading its model.
        LiveAppleSpeechSession session;
        (void)session.start(VoiceLanguageMode::english, {}, [](const QString &) {});
        feedAll(session, f.thirtySeconds);
        QFuture<QString> final = session.finishAndAwaitFinalText(600);
        final.waitForFinished();
        benchmark::DoNotOptimize(final.result());
        total += double(clock.nsecsElapsed()) / 1e9;
    }
    const double ours = total / double(state.iterations());
    state.counters["rtf"] = ours / 30.0;
    const double theirs = continuousSeconds(f.thirtySecondsPath);
    state.counters["vs_continuous"] = theirs > 0 ? ours / theirs : 0.0;
}

void FirstPartial(benchmark::State &state)
{
    const Fixture &f = fixture();
    const std::size_t onset = std::size_t(0.3 * sampleRate); // the fixture's leading silence
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable seen;
        std::optional<std::chrono::steady_clock::time_point> first;
        LiveAppleSpeechSession session;
        (void)session.start(VoiceLanguageMode::english, {}, [&](const QString &text) {
            std::lock_guard lock(mutex);
            if (!first && !text.isEmpty()) {
                first = std::chrono::steady_clock::now();
                seen.notify_all();
            }
        });
        const auto begin = std::chrono::steady_clock::now();
        const auto speechStart = begin + std::chrono::microseconds(std::int64_t(1e6 * double(onset) / sampleRate));
        for (std::size_t at = 0; at < f.phrase.size(); at += bufferSamples) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(1e6 * double(at) / sampleRate)));
            session.appendAudioBuffer(
                std::span<const float>(f.phrase).subspan(at, std::min(bufferSamples, f.phrase.size() - at)));
            std::lock_guard lock(mutex);
            if (first)
                break;
        }
        std::unique_lock lock(mutex);
        seen.wait_for(lock, std::chrono::seconds(10), [&] { return first.has_value(); });
        const double ms = first ? std::chrono::duration<double, std::milli>(*first - speechStart).count() : -1.0;
        state.SetIterationTime(ms / 1000.0);
        state.counters["first_partial_ms"] = ms;
        session.cancel();
    }
}

void FinishToFinal(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        std::atomic<int> partials{0};
        LiveAppleSpeechSession session;
        (void)session.start(VoiceLanguageMode::english, {}, [&](const QString &) { ++partials; });
        feedAll(session, f.phrase);
        // Let recognition catch up: the phrase decodes in well under a second.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.ResumeTiming();
        QFuture<QString> final = session.finishAndAwaitFinalText(5);
        final.waitForFinished();
        benchmark::DoNotOptimize(final.result());
    }
}

// Drives the session's recogniser directly, so each minute's decoding time
// is measured exactly (the session adds only the ring in front of it).
void Meeting(benchmark::State &state)
{
    const Fixture &f = fixture();
    const auto minutes = std::size_t(state.range(0));
    for (auto _ : state) {
        const double rssBefore = residentMegabytes();
        QString error;
        auto recognizer = PocketSphinxRecognizer::create({}, LiveAppleSpeechSession::maximumContextualStrings,
                                                         LiveAppleSpeechSession::maximumUtteranceSeconds, &error);
        if (!recognizer) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const double rssLoaded = residentMegabytes();
        double early = 0.0, late = 0.0;
        for (std::size_t minute = 0; minute < minutes; ++minute) {
            const auto begin = std::chrono::steady_clock::now();
            for (int half = 0; half < 2; ++half)
                for (std::size_t at = 0; at < f.thirtySeconds.size(); at += 4096)
                    recognizer->feed(std::span<const float>(f.thirtySeconds)
                                         .subspan(at, std::min<std::size_t>(4096, f.thirtySeconds.size() - at)));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (minute == 1)
                early = seconds;
            if (minute + 1 == minutes)
                late = seconds;
        }
        benchmark::DoNotOptimize(recognizer->finish());
        state.counters["rss_growth_mb"] = residentMegabytes() - rssLoaded;
        state.counters["rss_with_model_mb"] = rssLoaded - rssBefore;
        state.counters["late_vs_early"] = early > 0 ? late / early : 0.0;
    }
}

void AppendAudioBuffer(benchmark::State &state)
{
    const Fixture &f = fixture();
    LiveAppleSpeechSession session;
    (void)session.start(VoiceLanguageMode::english, {}, [](const QString &) {});
    const std::span<const float> buffer(f.phrase.data(), bufferSamples);
    for (auto _ : state)
        session.appendAudioBuffer(buffer);
    session.cancel();
}

} // namespace

BENCHMARK(RealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FirstPartial)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(FinishToFinal)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Meeting)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AppendAudioBuffer)->Unit(benchmark::kMicrosecond);

// The sessions make their time limits on this thread: a Qt one.
ZIDI_BENCHMARK_MAIN(QCoreApplication)
