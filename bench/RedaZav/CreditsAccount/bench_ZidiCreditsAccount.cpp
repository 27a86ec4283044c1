// The token file (save and read, target under 1 ms each) and the sign-in
// listener (connect to hit, target under 1 ms; cancel to wake-up of the
// blocked loop, target under 5 ms). Run by hand:
// build-*/bench/RedaZav/CreditsAccount/bench_ZidiCreditsAccount
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiLoopbackHTTP.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void BM_TokenSave(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiCreditsAccountManager manager(folder.path(), std::nullopt, QStringLiteral("https://gw.example.org"));
    int n = 0;
    // The counter makes each token differ from the one before, so no save repeats the stored
    // value.
    for (auto _ : state)
        manager.saveToken(QStringLiteral("token-") + QString::number(++n));
}
BENCHMARK(BM_TokenSave)->Unit(benchmark::kMicrosecond);

void BM_TokenRead(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiCreditsAccountManager manager(folder.path(), std::nullopt, QStringLiteral("https://gw.example.org"));
    // Saved once outside the timed loop, so that the reads have a token to find.
    manager.saveToken(QStringLiteral("token"));
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.savedToken());
}
BENCHMARK(BM_TokenRead)->Unit(benchmark::kMicrosecond);

// Each round binds a new listener, waits on it in a second thread and plays the browser from this
// one. The time runs from just before connect() until the accept loop has returned its result.
void BM_CallbackRoundTrip(benchmark::State &state)
{
    // The state value must equal the "S" handed to the accept loop below; change both together.
    const QByteArray request = "GET /?code=c&state=S HTTP/1.1\r\n\r\n";
    for (auto _ : state) {
        auto listener = ZidiLoopbackHTTP::bindEphemeralLoopback();
        if (!listener) {
            state.SkipWithError("no listener");
            return;
        }
        auto signal = std::make_shared<ZidiLoopbackCancelSignal>();
        // Written by the thread and read here only after join(), which is what makes a plain
        // variable enough.
        Clock::time_point hit;
        std::thread loop([&] {
            const auto result = ZidiLoopbackHTTP::blockingAcceptLoop(listener->fd, QStringLiteral("S"), 30, signal);
            hit = Clock::now();
            // The accepted socket is handed over with the result, so it is closed here; otherwise
            // every round would leave a descriptor open.
            if (result)
                ::close(result->clientFD);
        });
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener->port);
        const Clock::time_point start = Clock::now();
        ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        ::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        // The join must come before `hit` is read and before the listener's descriptor, still in
        // use by the loop, is closed.
        loop.join();
        state.SetIterationTime(std::chrono::duration<double>(hit - start).count());
        ::close(client);
        ::close(listener->fd);
    }
}
BENCHMARK(BM_CallbackRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// No client ever connects here, so the accept loop is left waiting and the cancel signal is what
// wakes it. The time runs from just before cancel() until the loop has returned.
void BM_CancelToWakeUp(benchmark::State &state)
{
    for (auto _ : state) {
        auto listener = ZidiLoopbackHTTP::bindEphemeralLoopback();
        auto signal = std::make_shared<ZidiLoopbackCancelSignal>();
        std::atomic<bool> started = false;
        Clock::time_point returned;
        std::thread loop([&] {
            // Set before the call, so the flag proves only that the thread runs, not that it is
            // waiting yet. The short sleep below covers that gap.
            started = true;
            ZidiLoopbackHTTP::blockingAcceptLoop(listener->fd, QStringLiteral("S"), 120, signal);
            returned = Clock::now();
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let it reach poll()
        const Clock::time_point cancelled = Clock::now();
        signal->cancel();
        loop.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
        ::close(listener->fd);
    }
}
BENCHMARK(BM_CancelToWakeUp)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
