// Streamed answers from the loopback server: events per second over 10,000
// events, and the delay from a chunk leaving the server to its piece (target
// under 1 ms). Run by hand: build-*/bench/RedaZav/AIClient/bench_ZidiAIStream
#include "RedaZav/AIClient/ZidiAIStream.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiLocalHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// The blank line at the end closes the event, so lines from here can be joined freely into one
// chunk and each still counts as one piece.
QByteArray eventLine(int n)
{
    return "data: {\"choices\":[{\"delta\":{\"content\":\"piece " + QByteArray::number(n) + " \"}}]}\n\n";
}

// Members are destroyed in reverse order: the network manager goes first, then the account
// manager, the server and the folder. Keep the order, since later members are set up from earlier
// ones.
struct Fixture
{
    QTemporaryDir folder;
    ZidiLocalHttpServer server;
    std::unique_ptr<ZidiCreditsAccountManager> manager;
    QNetworkAccessManager network;

    Fixture()
    {
        server.listen();
        manager = std::make_unique<ZidiCreditsAccountManager>(folder.path(), std::nullopt, server.url().toString());
    }
    std::unique_ptr<ZidiAIStream> start()
    {
        // The client is gone when start() returns, while the stream goes on. The caller owns the
        // stream and must drop it before the fixture, whose network manager it was started with.
        const ZidiAIClient client(&network, manager.get(), [](auto, auto) {});
        const ZidiAIConfig config(ZidiAIProvider::openAI, server.url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
        return std::unique_ptr<ZidiAIStream>(client.completeStreaming({}, {}, config, QStringLiteral("k")));
    }
};

void BM_TenThousandEvents(benchmark::State &state)
{
    Fixture fixture;
    QList<QByteArray> chunks;
    QByteArray chunk;
    for (int i = 0; i < 10'000; ++i) {
        chunk += eventLine(i);
        // Chunks close only between events. An event with a four-digit number is 57 bytes, so 288
        // of them (16,416 bytes) pass the 16,384 limit and end the chunk.
        if (chunk.size() > 16 * 1024) {
            chunks.append(chunk);
            chunk.clear();
        }
    }
    chunks.append(chunk + "data: [DONE]\n\n");
    // Counts over all iterations, so 20 rounds must end at 200,000 for the check below.
    qint64 pieces = 0;
    for (auto _ : state) {
        fixture.server.enqueue(ZidiHttpResponse::chunked(200, "text/event-stream", chunks));
        std::unique_ptr<ZidiAIStream> stream = fixture.start();
        QEventLoop loop;
        QObject::connect(stream.get(), &ZidiAIStream::piece, [&pieces] { ++pieces; });
        QObject::connect(stream.get(), &ZidiAIStream::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state.counters["events_per_second"] = benchmark::Counter(double(pieces), benchmark::Counter::kIsRate);
    if (pieces != 10'000 * qint64(state.iterations()))
        state.SkipWithError("pieces lost");
}
BENCHMARK(BM_TenThousandEvents)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ChunkToPiece(benchmark::State &state)
{
    Fixture fixture;
    for (auto _ : state) {
        ZidiHttpResponse response = ZidiHttpResponse::chunked(200, "text/event-stream", {eventLine(0), "data: [DONE]\n"});
        // The event must wait at the server, or the piece could arrive before `sent` is set.
        response.holdAfter = 0;
        fixture.server.enqueue(response);
        std::unique_ptr<ZidiAIStream> stream = fixture.start();
        QEventLoop loop;
        Clock::time_point sent;
        QObject::connect(stream.get(), &ZidiAIStream::piece, &loop, [&] {
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
            loop.quit();
        });
        // Release the piece as soon as the server holds it, and time from there.
        QTimer release;
        QObject::connect(&release, &QTimer::timeout, &loop, [&] {
            // Set again on each try and before the release, so the value left standing belongs to
            // the try that let the chunk go.
            sent = Clock::now();
            if (fixture.server.releaseHeld() > 0)
                release.stop();
        });
        // A zero interval tries once per pass of the event loop, until the request has reached the
        // server and there is something to release.
        release.start(0);
        loop.exec();
    }
}
// Manual time leaves connecting and sending the request out of the result.
BENCHMARK(BM_ChunkToPiece)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

ZIDI_BENCHMARK_MAIN(QCoreApplication)
