// Reading a release log of 1,000 lines (target: under 5 ms). Run by hand:
// build/bench/RedaZav/ReleaseLog/bench_ZidiReleaseLogReader
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/ReleaseLog/ZidiReleaseLogReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Writes 1,000 log records to a temporary file, one JSON object per line, then times loading that
// file for one app. The fixture is built before the timed loop, so only the load counts. A failed
// or short write marks the run as an error.
void loadThousandLines(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("release-log.jsonl"));
    QByteArray text;
    for (int i = 0; i < 1000; ++i) {
        ZidiReleaseLogRecord record;
        record.timestamp = QStringLiteral("2026-03-01T10:00:00Z");
        record.app = i % 2 ? QStringLiteral("VozoZodod") : QStringLiteral("ZidiNotes");
        // Versions run from 1.0.0 to 1.999.0 and builds from 100 to 1099, so no two records share
        // either.
        record.toVersion = QStringLiteral("1.%1.0").arg(i);
        record.toBuild = 100 + i;
        record.summary = QStringLiteral("Faster start-up and a clearer history list.");
        record.details = {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
        record.summaryI18n = {{QStringLiteral("tr"), QStringLiteral("Daha hızlı açılış.")}};
        text += ZidiJson::encodeCompact(record.toJson()) + '\n';
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        state.SkipWithError("could not write the fixture");
    // Closing flushes what QFile still buffers, so the load by path finds the whole text.
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiReleaseLogReader::load(path, QStringLiteral("vozozodod")));
}
BENCHMARK(loadThousandLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
