// Command round trip between two processes (execute to the listener's
// handler), consuming a pending command, and the running check over a few
// hundred processes. Needs a session bus: run by hand under
// scripts/with-test-services.sh build-*/bench/RedaZav/SuiteCommandBus/bench_ZidiSuiteCommandBus
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "RedaZav/SuiteCommandBus/ZidiUserProcesses_p.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Times command delivery between two processes, consuming a queued command, and a search of the
// running processes. The binary plays both parts of the round trip: the benchmark starts a second
// copy of it with --listener, which claims the target's bus name and handles commands. Commands
// travel through the suite bus, while the child's standard output tells the parent how far it has
// got: ready once, then one line per handled command.
const ZidiSuiteApp kTarget = ZidiSuiteApp::zidiTask;

// The other process: owns the target's bus name and prints one line per command.
int runListener()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->registerService(kTarget.bundleIdentifier()).isValid())
        return 1;
    auto observer = ZidiSuiteCommandBus::shared().startListening(kTarget, [](const ZidiSuiteCommandEnvelope &) {
        std::fputs("handled\n", stdout);
        // Standard output is a pipe here and so fully buffered; without the flush the line would
        // stay in this process while the parent waits for it.
        std::fflush(stdout);
    });
    // Printed only once the name is owned and listening has begun, so the parent sends no command
    // too early.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

void BM_CommandRoundTrip(benchmark::State &state)
{
    QProcess listener;
    listener.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--listener")});
    if (!listener.waitForStarted() || !listener.waitForReadyRead(10000) || listener.readLine() != "ready\n") {
        state.SkipWithError("listener did not start (no session bus?)");
        return;
    }
    const ZidiSuiteCommandBus &bus = ZidiSuiteCommandBus::shared();
    for (auto _ : state) {
        const ZidiSuiteCommandResult result =
            bus.executeNow(ZidiSuiteCommandKind::taskOpenToday, ZidiSuiteApp::vozoZodod, kTarget, std::nullopt,
                           std::nullopt, std::nullopt, false, false, {}, 5.0);
        if (!result.succeeded) {
            state.SkipWithError("command not delivered");
            break;
        }
        // Data can arrive without a full line, so the wait repeats until a newline is in; 10
        // seconds of silence also end it.
        while (!listener.canReadLine() && listener.waitForReadyRead(10000)) {
        }
        listener.readLine();
    }
    // The listener stays in its event loop and does not quit by itself.
    listener.kill();
    listener.waitForFinished();
}
// Part of each round trip passes in the listener and in waiting, which this process's CPU time
// would miss, so wall time is used.
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConsumePendingCommand(benchmark::State &state)
{
    QTemporaryDir folder;
    const ZidiSuiteCommandBus bus(folder.path());
    const ZidiSuiteCommandEnvelope envelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                            ZidiSuiteApp::zidiRAM, ZidiSuiteApp::vozoZodod,
                                            ZidiSuiteCommandKind::voiceToggleDictation, std::nullopt, std::nullopt,
                                            QStringLiteral("payload"));
    for (auto _ : state) {
        // Each pass needs a command to consume, so the same envelope is queued again with the
        // clock stopped.
        state.PauseTiming();
        bus.enqueue(envelope);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, QDateTime::currentDateTimeUtc(), 25.0));
    }
}
BENCHMARK(BM_ConsumePendingCommand)->Unit(benchmark::kMicrosecond);

void BM_IsRunningAmong300Processes(benchmark::State &state)
{
    std::vector<std::unique_ptr<QProcess>> sleepers;
    for (int i = 0; i < 300; ++i) {
        auto sleeper = std::make_unique<QProcess>();
        sleeper->start(QStringLiteral("sleep"), {QStringLiteral("600")});
        sleepers.push_back(std::move(sleeper));
    }
    // All sleepers are launched before the first wait, so their start-ups overlap, and timing
    // begins after the last wait.
    for (const auto &sleeper : sleepers)
        sleeper->waitForStarted();
    // No sleeper has this name, so a match among them cannot cut the search short.
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiUserProcesses::anyNamed(QStringLiteral("ZidiNoSuchApp")));
    for (const auto &sleeper : sleepers) {
        sleeper->kill();
        sleeper->waitForFinished();
    }
}
BENCHMARK(BM_IsRunningAmong300Processes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (application.arguments().contains(QStringLiteral("--listener")))
        return runListener();
    // Commands go to a folder of this run only.
    QTemporaryDir data;
    // Set before any benchmark runs and before the listener is started. The child inherits the
    // variable and branches off before making a folder of its own, so both processes use this one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
