// SHA-256 throughput over a 256 MiB file (created once in a temporary
// folder) at several chunk sizes, and over data in memory.
// Run by hand: build-*/bench/RedaZav/Formatting/bench_ZidiChecksum
// Compare with coreutils: bench/RedaZav/sha256-vs-coreutils.sh
#include "RedaZav/Formatting/ZidiChecksum.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 268,435,456 bytes. The 1 MiB block divides this evenly, so 256 writes give exactly this length,
// which the throughput figure relies on.
constexpr qint64 s_fileSize = 256LL << 20;

class LargeFile
{
public:
    LargeFile()
    {
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path()));
        QByteArray block(1 << 20, Qt::Uninitialized);
        // Fills the block with a pattern instead of one repeated byte: 7, 138, 13 and so on,
        // starting over every 256 bytes.
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + 7) & 0xff);
        for (qint64 written = 0; written < s_fileSize; written += block.size())
            file.write(block);
    }
    QString path() const { return m_dir.filePath(QStringLiteral("large.bin")); }

private:
    QTemporaryDir m_dir;
};

// The file is written on the first call and shared by all chunk sizes. Callers fetch it before
// their timed loop, so creating it is not measured. The folder goes away with the static object at
// exit.
const LargeFile &largeFile()
{
    static LargeFile file;
    return file;
}

void BM_Sha256File(benchmark::State &state)
{
    const QString path = largeFile().path();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiChecksum::sha256(path, state.range(0)));
    state.SetBytesProcessed(state.iterations() * s_fileSize);
}

void BM_Sha256Memory(benchmark::State &state)
{
    const QByteArray data(16 << 20, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiChecksum::sha256(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

// Chunk sizes of 64 KiB, 1 MiB and 8 MiB.
BENCHMARK(BM_Sha256File)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
