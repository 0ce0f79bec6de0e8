#include "dsp/ChannelStrip.h"

#include <support/TestSignals.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
// The app processes with flush-to-zero and denormals-are-zero on; so does the
// benchmark.
struct FlushDenormals
{
#if defined(__SSE__)
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
#endif
};

// The whole engine on 10 s of speech-like stereo per iteration, in 512-sample
// calls. "realtime" is seconds of audio processed per second of CPU time.
void BM_ChannelStripStereo (benchmark::State& state)
{
    FlushDenormals ftz;
    const double rate = static_cast<double> (state.range (0));
    constexpr int block = 512;
    const int length = static_cast<int> (rate * 10);
    const auto source = larimotest::makeSpeechLike (rate, length, 2, 11);

    larimozx::ChannelStrip strip;
    strip.prepare (rate, block, 2);
    strip.setSettings ({});
    auto work = source;

    for (auto _ : state)
    {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (int start = 0; start < length; start += block)
        {
            float* ptrs[] = { work[0].data() + start, work[1].data() + start };
            strip.process (ptrs, 2, std::min (block, length - start));
        }
        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter (10.0 * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// The worst calls: 60 s of 48 kHz stereo in 512-sample calls, each timed;
// the 99.9th percentile and the maximum per call in microseconds (the
// deadline of one call is 10.67 ms). The engine is deterministic, so call k
// does the same work in every pass: each call's time is the best of five
// passes, which keeps preemption by other processes out of the figures.
void BM_ChannelStripCallPercentiles48k (benchmark::State& state)
{
    FlushDenormals ftz;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int passes = 5;
    const int length = static_cast<int> (rate * 60);
    const auto source = larimotest::makeSpeechLike (rate, length, 2, 12);
    const auto numCalls = static_cast<std::size_t> ((length + block - 1) / block);

    std::vector<double> best (numCalls, 1.0e300);
    for (auto _ : state)
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            larimozx::ChannelStrip strip;
            strip.prepare (rate, block, 2);
            strip.setSettings ({});
            auto work = source;
            std::size_t call = 0;
            for (int start = 0; start < length; start += block, ++call)
            {
                float* ptrs[] = { work[0].data() + start, work[1].data() + start };
                const auto t0 = std::chrono::steady_clock::now();
                strip.process (ptrs, 2, std::min (block, length - start));
                const auto t1 = std::chrono::steady_clock::now();
                best[call] = std::min (best[call], std::chrono::duration<double, std::micro> (t1 - t0).count());
            }
            benchmark::DoNotOptimize (work[0].data());
        }
    }

    std::sort (best.begin(), best.end());
    const auto at = [&best] (double q) { return best[static_cast<std::size_t> (q * static_cast<double> (best.size() - 1))]; };
    state.counters["p50_us"] = at (0.5);
    state.counters["p999_us"] = at (0.999);
    state.counters["max_us"] = best.back();
    state.counters["calls"] = static_cast<double> (best.size());
}
} // namespace

BENCHMARK (BM_ChannelStripStereo)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK (BM_ChannelStripCallPercentiles48k)->Iterations (1)->Unit (benchmark::kMillisecond);
