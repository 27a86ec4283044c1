// Cost of the audio road on the audio thread, and how fast a capture starts.
//
//   TapPath/<frames>      one microphone buffer of 48 kHz stereo through
//                         conversion, mixing, level, 24 bars and the hand-over
//                         to the WAV writer. "core_share" is the CPU time per
//                         buffer divided by the buffer's duration (target
//                         below 0.5 %); "allocs" counts heap allocations per
//                         buffer in steady state (target 0).
//   VadTracker/<samples>  VoiceActivityTracker::process on one block; 320
//                         samples are 20 ms, 480 are 30 ms.
//   StartToFirstSamples   startCapture until the first samples arrive, with a
//                         running sound server (target below 50 ms). Needs a
//                         server: run under scripts/with-test-services.sh.

#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Audio/AudioTapProcessor.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"
#include "tests/support/ZidiBenchmarkMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

namespace {

// Allocations made by this thread (the one playing the audio thread); the
// writer thread's own work is not on the audio road.
thread_local std::uint64_t t_allocations = 0;

std::vector<float> interleavedTone(double rate, int channels, std::size_t frames, double hz)
{
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * std::size_t(channels) + std::size_t(c)] =
                0.3f * float(std::sin(2.0 * std::numbers::pi * hz * double(f) / rate));
    return out;
}

} // namespace

void *operator new(std::size_t size)
{
    ++t_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, std::align_val_t alignment)
{
    ++t_allocations;
    const auto a = std::size_t(alignment);
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

static void TapPath(benchmark::State &state)
{
    const double rate = 48000.0;
    const auto frames = std::size_t(state.range(0));
    const std::vector<float> mic = interleavedTone(rate, 2, frames, 220.0);
    // What the system-audio monitor delivers for the same span of time.
    const std::vector<float> remote = interleavedTone(rate, 1, frames, 880.0);

    QTemporaryDir dir;
    // This loop runs about a thousand times faster than real time, so the
    // writer thread falls behind as it never does in a capture; a hand-over
    // buffer sized for the burst keeps that out of the allocation count.
    AudioWavWriter writer(16000 * 60);
    if (auto error = writer.open(dir.filePath(QStringLiteral("bench.wav")))) {
        state.SkipWithError("cannot write the WAV file");
        return;
    }
    MeetingAudioMixer mixer;
    mixer.reset(true);
    // The level handler's own work: bars into storage of its own.
    std::array<float, VoiceActivityDetector::defaultBarCount> bars{};
    float level = 0.0f;
    AudioTapProcessor processor(
        rate, 2, mixer, writer, [](std::span<const float> samples) { benchmark::DoNotOptimize(samples.data()); },
        [&](std::span<const float> samples, double) {
            namespace D = VoiceActivityDetector;
            level = D::normalizedLevel(D::rmsToDecibels(D::computeRMS(samples)), D::meterMinDb, D::meterMaxDb);
            D::computeWaveformBars(samples, D::barMinDb, D::barMaxDb, bars);
        });

    const auto oneBuffer = [&] {
        mixer.ingestRemote(remote, rate);
        processor.process(mic.data(), frames);
    };
    for (int i = 0; i < 64; ++i) // warm up: buffers reach their working size
        oneBuffer();

    const std::uint64_t before = t_allocations;
    for (auto _ : state) {
        oneBuffer();
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(bars.data());
    }
    const std::uint64_t allocations = t_allocations - before;
    writer.close();

    const double bufferSeconds = double(frames) / rate;
    state.counters["core_share"] = benchmark::Counter(bufferSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TapPath)->Arg(960)->Arg(2048)->Arg(4800);

static void VadTracker(benchmark::State &state)
{
    const std::vector<float> block = interleavedTone(16000.0, 1, std::size_t(state.range(0)), 300.0);
    const QList<float> samples(block.begin(), block.end());
    VoiceActivityTracker tracker(-42.0f, 1.5, VoiceActivityDetector::defaultBarCount);
    for (auto _ : state) {
        VADTrackingUpdate update = tracker.process(samples, 0.02);
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(VadTracker)->Arg(320)->Arg(480);

// The same verdict and bars without the value type's lists.
static void VadNoAllocation(benchmark::State &state)
{
    namespace D = VoiceActivityDetector;
    const std::vector<float> block = interleavedTone(16000.0, 1, std::size_t(state.range(0)), 300.0);
    std::array<float, D::defaultBarCount> bars{};
    for (auto _ : state) {
        const float db = D::rmsToDecibels(D::computeRMS(block));
        D::computeWaveformBars(block, D::barMinDb, D::barMaxDb, bars);
        benchmark::DoNotOptimize(db);
        benchmark::DoNotOptimize(bars.data());
    }
}
BENCHMARK(VadNoAllocation)->Arg(320)->Arg(480);

static void StartToFirstSamples(benchmark::State &state)
{
    AudioCaptureService service;
    std::mutex mutex;
    std::condition_variable arrived;
    bool first = false;
    std::chrono::steady_clock::time_point firstAt;
    const auto onSamples = [&](std::span<const float>, double) {
        std::lock_guard lock(mutex);
        if (!first) {
            first = true;
            firstAt = std::chrono::steady_clock::now();
            arrived.notify_one();
        }
    };
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            first = false;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto started = service.startCapture(QString(), false, {}, onSamples);
        if (!started) {
            state.SkipWithError("no sound server (run under scripts/with-test-services.sh)");
            return;
        }
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return first; })) {
            state.SkipWithError("no samples within 5 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(firstAt - start).count());
        lock.unlock();
        service.stopCapture();
    }
}
BENCHMARK(StartToFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

ZIDI_BENCHMARK_MAIN(QCoreApplication)
