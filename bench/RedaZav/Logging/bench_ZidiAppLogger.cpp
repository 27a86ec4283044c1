// Time per log line (p50 and p99) with and without rotation, and redaction of
// a large message. Run by hand: build-*/bench/RedaZav/Logging/bench_ZidiAppLogger
#include "RedaZav/Logging/ZidiAppLogger.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A constant version, so that looking up a real one adds nothing to the time per line.
ZidiAppLogger::VersionProvider fixedVersion()
{
    return [] { return ZidiAppVersion{QStringLiteral("1.0.0"), QStringLiteral("100")}; };
}

// Reports the median and 99th percentile of per-call times in microseconds.
void reportPercentiles(benchmark::State &state, std::vector<double> &micros)
{
    // With no samples, size() - 1 would wrap around to a huge index below.
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    // Takes the sample at q times the count, rounded down and kept within the last index: of
    // 50,000 samples, p50 is number 25,000 and p99 number 49,500, counted from 0.
    const auto at = [&micros](double q) { return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Shared body of the line benchmarks; only the size limit differs. Each run logs into its own
// empty folder, so no run starts with files left by another.
void logLines(benchmark::State &state, std::uint64_t maxFileBytes)
{
    QTemporaryDir folder;
    ZidiAppLogger logger(QStringLiteral("Bench App"), folder.path(), maxFileBytes, 5, fixedVersion());
    const QString message = QStringLiteral("Transcribed 12.4 s of audio with whisper-cli in 3.1 s (model ggml-base.bin)");
    const QString category = QStringLiteral("whisper");
    std::vector<double> micros;
    // Room for every sample up front, so the vector does not grow and copy itself between log
    // lines.
    micros.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        logger.info(message, category);
        // The clock is read before the sample is stored, so the bookkeeping stays out of the time.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
    }
    reportPercentiles(state, micros);
}

void BM_LogLine(benchmark::State &state)
{
    logLines(state, std::uint64_t(1) << 40); // never rotates
}
BENCHMARK(BM_LogLine)->UseManualTime()->Iterations(50000)->Unit(benchmark::kMicrosecond);

// The smallest limit makes rotation frequent, so its cost shows in the percentiles.
void BM_LogLineRotating(benchmark::State &state)
{
    logLines(state, ZidiAppLogger::minimumMaxFileBytes); // rotates every ~20 lines
}
BENCHMARK(BM_LogLineRotating)->UseManualTime()->Iterations(50000)->Unit(benchmark::kMicrosecond);

void BM_LogLineDefaultLimits(benchmark::State &state)
{
    logLines(state, ZidiAppLogger::defaultMaxFileBytes);
}
BENCHMARK(BM_LogLineDefaultLimits)->UseManualTime()->Iterations(50000)->Unit(benchmark::kMicrosecond);

void BM_Redact64KiB(benchmark::State &state)
{
    // Repeats token-like fields mixed with plain words, so that both replacing and passing over
    // text are measured.
    QString message;
    while (message.size() < 64 * 1024) {
        message += QStringLiteral("response {\"access_token\": \"eyWuuKaoJkTMEjF1JxO8.payload\", \"note\": \"ok\"} "
                                  "Authorization: Bearer abcdefgh12345678 api_key=sk-abcdefghijklmnop "
                                  "plain words without anything secret in them at all, just text; ");
    }
    // The loop overshoots by part of a repeat; cutting gives exactly 65,536 characters.
    message.truncate(64 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiAppLogger::redactSecrets(message));
    // A QChar takes two bytes, so each round counts as 131,072 bytes, not 65,536.
    state.SetBytesProcessed(state.iterations() * message.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_Redact64KiB)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
