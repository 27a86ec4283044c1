// Throughput of the runner against `cat file > /dev/null`, and the time from
// cancel() to run() returning. Run by hand:
// build-*/bench/RedaZav/Process/bench_ZidiProcessRunner
#include "RedaZav/Process/ZidiProcessRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program; it passes our environment on to cat.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
// Decimal megabytes, to match the division by 1e6 in the MB/s counters.
constexpr qsizetype kPayloadBytes = 100 * 1000 * 1000;

// The 100 MB input, written once per process.
const QString &payloadFile()
{
    // Static, so the folder lasts until exit, and placed before `path`, whose initializer needs
    // it.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.path() + QStringLiteral("/payload.bin");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            QByteArray block(1 << 20, 'z');
            // The size is no multiple of the 1 MiB block: 95 full blocks make 99,614,720 bytes,
            // and the last write is cut to the remaining 385,280.
            for (qsizetype written = 0; written < kPayloadBytes; written += block.size())
                out.write(block.constData(), std::min(block.size(), kPayloadBytes - written));
        }
        return file;
    }();
    return path;
}

// `cat file > /dev/null`, started the same way but without a pipe.
double catToDevNullSeconds(const QByteArray &file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>("/bin/cat"), const_cast<char *>(file.constData()), nullptr};
    const auto start = Clock::now();
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    // Covers starting the process and waiting for its exit, as the time taken around run() does,
    // so the two can be compared.
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return elapsed.count();
}

void BM_RunnerVersusCat(benchmark::State &state)
{
    const QString file = payloadFile();
    ZidiProcessOptions options;
    // The runner must read all 100 MB but hand back only the last 65,536 bytes; the check below
    // expects exactly that length.
    options.tailBytes = 64 * 1024;
    catToDevNullSeconds(QFile::encodeName(file)); // warm the page cache
    double runnerTotal = 0;
    double catTotal = 0;
    for (auto _ : state) {
        // cat and the runner take turns within each round, so that a change in machine load
        // touches both totals.
        catTotal += catToDevNullSeconds(QFile::encodeName(file));
        const auto start = Clock::now();
        const auto result = ZidiProcessRunner::run(QStringLiteral("/bin/cat"), {file}, options);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        if (!result || result->standardOutput.size() != options.tailBytes)
            state.SkipWithError("runner failed");
        runnerTotal += elapsed.count();
        // Only the runner's time becomes the benchmark time; cat shows up in the counters alone.
        state.SetIterationTime(elapsed.count());
    }
    const double n = double(state.iterations());
    // Megabytes divided by the mean time: 100 MB in 0.05 s gives 2000.
    state.counters["runner_MBps"] = double(kPayloadBytes) / 1e6 / (runnerTotal / n);
    state.counters["cat_MBps"] = double(kPayloadBytes) / 1e6 / (catTotal / n);
    // Above 1 means the runner is slower than plain cat.
    state.counters["runner_over_cat"] = runnerTotal / catTotal;
    state.SetBytesProcessed(state.iterations() * kPayloadBytes);
}
BENCHMARK(BM_RunnerVersusCat)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Runs a child that would sleep far longer than the benchmark, cancels it from this thread and
// times how long run() takes to return.
void BM_CancelToExit(benchmark::State &state)
{
    for (auto _ : state) {
        auto token = std::make_shared<ZidiProcessCancellation>();
        std::atomic<bool> started = false;
        ZidiProcessOptions options;
        options.cancellation = token;
        // The first output shows that the child is up, so the cancel meets a running process and
        // not one still being started.
        options.onOutput = [&started](const QString &) { started = true; };
        Clock::time_point returned;
        std::thread runner([&] {
            // exec puts sleep in the shell's place, so there is a single process to end and no
            // child of the shell left behind.
            ZidiProcessRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo up; exec sleep 1000")},
                                   options);
            returned = Clock::now();
        });
        while (!started)
            std::this_thread::yield();
        const auto cancelled = Clock::now();
        token->cancel();
        // After the join `returned` can be read without a lock, and the locals the thread holds by
        // reference are no longer in use.
        runner.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
    }
}
BENCHMARK(BM_CancelToExit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
