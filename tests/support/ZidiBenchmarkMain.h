#pragma once

#include <benchmark/benchmark.h>

// main() for a Google Benchmark program that needs a Qt application object
// (an event loop, a display connection): ZIDI_BENCHMARK_MAIN(QGuiApplication).
#define ZIDI_BENCHMARK_MAIN(ApplicationClass)          \
    int main(int argc, char **argv)                    \
    {                                                  \
        benchmark::Initialize(&argc, argv);            \
        ApplicationClass application(argc, argv);      \
        benchmark::RunSpecifiedBenchmarks();           \
        benchmark::Shutdown();                         \
        return 0;                                      \
    }
