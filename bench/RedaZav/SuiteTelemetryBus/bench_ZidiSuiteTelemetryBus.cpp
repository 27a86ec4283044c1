// Publishing this app's tile on the GUI thread (encode, write, rename,
// notify; without fsync as the bus does it, and with fsync for comparison),
// reading 100 tiles back, and the memory summary. Run by hand under
// scripts/with-test-services.sh build-*/bench/RedaZav/SuiteTelemetryBus/bench_ZidiSuiteTelemetryBus
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/support/ZidiBenchmarkMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Times publishing a live tile with and without a synced write, reading a hundred tiles back, and
// reading the memory summary. This helper builds the sample tile, stamped with the current time
// and this process's id; the publishing runs keep its default app and priority, while the reading
// run varies both. Each benchmark has its own bus over its own temporary folder, so they share no
// tile files, and fixtures are made before the timed loop.
ZidiLiveActivityTile dictationTile(ZidiSuiteApp app = ZidiSuiteApp::vozoZodod, qint64 priority = 80)
{
    return ZidiLiveActivityTile(app, QDateTime::currentDateTimeUtc(), qint32(::getpid()),
                                QStringLiteral("Dictating (EN)"), QStringLiteral("Dikte (EN)"),
                                QStringLiteral("00:42"), QStringLiteral("the quick brown fox jumps over the"),
                                std::nullopt, QStringLiteral("waveform.and.mic"), ZidiLiveActivityTile::Tone::active,
                                priority);
}

void BM_PublishTile(benchmark::State &state)
{
    QTemporaryDir folder;
    const ZidiSuiteTelemetryBus bus(folder.path());
    const ZidiLiveActivityTile tile = dictationTile();
    for (auto _ : state)
        bus.publishLiveTile(tile, true);
}
BENCHMARK(BM_PublishTile)->Unit(benchmark::kMicrosecond);

// The same work with a durable write, to show what skipping fsync saves.
void BM_PublishTileWithFsync(benchmark::State &state)
{
    QTemporaryDir folder;
    const ZidiSuiteTelemetryBus bus(folder.path());
    const ZidiLiveActivityTile tile = dictationTile();
    // The loop writes to the tile's path itself instead of calling publishLiveTile, so the folder
    // has to exist first.
    ZidiPaths::ensureDirectory(bus.liveTilesDirectory());
    for (auto _ : state) {
        // Encoding stays inside the loop so that its cost is counted along with the write. Mode
        // 0600 lets only the owner read or write the file.
        ZidiAtomicFile::write(bus.liveTilePath(tile.app()), tile.encode().value(), 0600,
                              ZidiAtomicFile::Durability::synced);
        // Posted after the write, so whoever reacts to it can already read the new tile.
        ZidiSuiteNotifications::post(ZidiSuiteTelemetryBus::telemetryUpdatedNotification());
    }
}
BENCHMARK(BM_PublishTileWithFsync)->Unit(benchmark::kMicrosecond);

void BM_ReadHundredTiles(benchmark::State &state)
{
    QTemporaryDir folder;
    const ZidiSuiteTelemetryBus bus(folder.path());
    const QList<ZidiSuiteApp> apps = ZidiSuiteApp::allCases();
    ZidiPaths::ensureDirectory(bus.liveTilesDirectory());
    for (int i = 0; i < 100; ++i) {
        // The apps are taken in turn, starting over when the list runs out, and the priorities run
        // from 0 to 99 without a repeat.
        const ZidiLiveActivityTile tile = dictationTile(apps.at(i % apps.size()), i);
        // Files are named by index because liveTilePath depends on the app alone, and tiles of a
        // repeated app would overwrite each other.
        ZidiAtomicFile::write(bus.liveTilesDirectory() + QStringLiteral("/tile-%1.json").arg(i), tile.encode().value(),
                              0600, ZidiAtomicFile::Durability::unsynced);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readLiveTiles(QDateTime::currentDateTimeUtc(), 25.0));
}
BENCHMARK(BM_ReadHundredTiles)->Unit(benchmark::kMillisecond);

// The benchmark puts nothing into the folder first, so the time is that of a read with no summary
// prepared here.
void BM_ReadVirtualMemorySummary(benchmark::State &state)
{
    QTemporaryDir folder;
    const ZidiSuiteTelemetryBus bus(folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readVirtualMemorySummary(QDateTime::currentDateTimeUtc()));
}
BENCHMARK(BM_ReadVirtualMemorySummary)->Unit(benchmark::kMicrosecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QCoreApplication)
