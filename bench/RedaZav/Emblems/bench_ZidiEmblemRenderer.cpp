// Emblem rendering: a cache miss draws the emblem (target under 1 ms at
// 64 px); a hit from four threads at once (target under 1 µs).
#include "RedaZav/Emblems/ZidiEmblemRenderer.h"

#include <benchmark/benchmark.h>

static void BM_CacheMiss(benchmark::State &state)
{
    const int pixels = int(state.range(0));
    for (auto _ : state) {
        ZidiEmblemRenderer::clearCache();
        benchmark::DoNotOptimize(ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, pixels / 2.0, 2, false));
    }
}
BENCHMARK(BM_CacheMiss)->Arg(32)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

static void BM_CacheHit(benchmark::State &state)
{
    ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, 32, 2, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, 32, 2, false));
}
BENCHMARK(BM_CacheHit)->Threads(4)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
