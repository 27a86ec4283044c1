// Catalog costs a user can feel: decoding a large catalog (target under
// 20 ms for 500 models), a lookup by id or alias (under 20 us over 500
// models), a 304 round trip on loopback, and discovery while neither local
// server runs (under 5 ms: a refused connection must fail at once).
#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"

#include "tests/RedaZav/AIModelCatalog/ZidiAICatalogFixtures.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiLocalHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

namespace {

// Runs the event loop until `start` calls the finish function it is given.
void runUntilDone(const std::function<void(std::function<void()>)> &start)
{
    QEventLoop loop;
    bool done = false;
    start([&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

void BM_DecodeCatalog(benchmark::State &state)
{
    const QByteArray json = ZidiAICatalogFixtures::catalogOfModels(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiAIModelCatalogDocument::decode(json));
    state.SetBytesProcessed(qint64(state.iterations()) * json.size());
}
BENCHMARK(BM_DecodeCatalog)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ModelByIdOrAlias(benchmark::State &state)
{
    const ZidiAIModelCatalogDocument document =
        *ZidiAIModelCatalogDocument::decode(ZidiAICatalogFixtures::catalogOfModels(500));
    // The last alias: the whole list is walked.
    const QString query = QStringLiteral(" ALIAS-499 ");
    for (auto _ : state)
        benchmark::DoNotOptimize(document.model(query));
}
BENCHMARK(BM_ModelByIdOrAlias)->Unit(benchmark::kMicrosecond);

void BM_NotModifiedRoundTrip(benchmark::State &state)
{
    QTemporaryDir cache;
    ZidiLocalHttpServer server;
    server.listen();
    ZidiAIModelRegistry::Options options;
    options.cacheDirectory = cache.path();
    options.remoteURLOverride = server.url(QStringLiteral("/api/v1/ai/models.json")).toString();
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Each round is an hour later, so every sync asks again.
    options.now = [&now] { return now; };
    ZidiAIModelRegistry registry(options);
    QObject context;
    // A first accepted download gives the tag the 304s answer.
    server.setHandler([](const ZidiHttpRequest &request) {
        if (request.header("If-None-Match").isEmpty()) {
            ZidiHttpResponse response = ZidiHttpResponse::json(200, ZidiAICatalogFixtures::catalogOfModels(5));
            response.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
            return response;
        }
        return ZidiHttpResponse::text(304, {});
    });
    runUntilDone([&](std::function<void()> finish) {
        registry.syncIfNeeded(true, &context, [finish](const ZidiAIModelSyncResult &) { finish(); });
    });
    for (auto _ : state) {
        now = now.addSecs(3600);
        runUntilDone([&](std::function<void()> finish) {
            registry.syncIfNeeded(false, &context, [finish](const ZidiAIModelSyncResult &) { finish(); });
        });
    }
}
BENCHMARK(BM_NotModifiedRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiscoveryBothRefusing(benchmark::State &state)
{
    QTemporaryDir cache;
    quint16 ports[2] = {};
    for (quint16 &port : ports) {
        ZidiLocalHttpServer closed;
        closed.listen();
        port = closed.port();
    }
    ZidiAIModelRegistry::Options options;
    options.cacheDirectory = cache.path();
    ZidiAIModelRegistry registry(options);
    QObject context;
    const QString ollama = QStringLiteral("http://127.0.0.1:%1").arg(ports[0]);
    const QString lmStudio = QStringLiteral("http://127.0.0.1:%1/v1").arg(ports[1]);
    for (auto _ : state) {
        runUntilDone([&](std::function<void()> finish) {
            registry.discoverLocalModels(ollama, lmStudio, {}, &context,
                                         [finish](const QList<ZidiAIDiscoveredLocalModel> &) { finish(); });
        });
    }
}
BENCHMARK(BM_DiscoveryBothRefusing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

ZIDI_BENCHMARK_MAIN(QCoreApplication)
