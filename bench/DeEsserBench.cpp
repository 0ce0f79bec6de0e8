#include "dsp/DeEsser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

// A voiced sound (harmonics of 140 Hz below 3 kHz) with a burst of 5-10 kHz
// hiss every 250 ms, so that the detector switches on and off all the time.
std::vector<float> speechLike (double rate, int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> freq (5000.0, 10000.0), phase (0.0, 2.0 * pi);
    std::vector<double> w (32), p (32);
    for (std::size_t c = 0; c < w.size(); ++c)
    {
        w[c] = 2.0 * pi * freq (rng) / rate;
        p[c] = phase (rng);
    }

    std::vector<float> out (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double s = 0.0;
        for (int k = 1; k <= 20; ++k)
            s += 0.1 * std::sin (2.0 * pi * 140.0 * k * t) / k;
        if (std::fmod (t, 0.25) < 0.08)
            for (std::size_t c = 0; c < w.size(); ++c)
                s += 0.05 * std::sin (w[c] * i + p[c]);
        out[static_cast<std::size_t> (i)] = static_cast<float> (s);
    }
    return out;
}

// One second of stereo audio per iteration, in 512-sample calls. "realtime" is
// seconds of audio processed per second of CPU time; "rtf" is its inverse, the
// CPU share of one core that the stage needs.
void BM_DeEsserStereo (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const int length = static_cast<int> (state.range (0));
    constexpr int block = 512;

    const std::vector<float> source[2] = { speechLike (rate, length, 1), speechLike (rate, length, 2) };
    std::vector<float> work[2] = { source[0], source[1] };

    larimozx::DeEsser de;
    de.prepare (rate, 2);
    de.reductionDb = 6.0f;

    for (auto _ : state)
    {
        std::copy (source[0].begin(), source[0].end(), work[0].begin());
        std::copy (source[1].begin(), source[1].end(), work[1].begin());
        for (int start = 0; start < length; start += block)
        {
            float* ptrs[] = { work[0].data() + start, work[1].data() + start };
            de.process (ptrs, 2, std::min (block, length - start));
        }
        benchmark::DoNotOptimize (work[0].data());
        benchmark::DoNotOptimize (work[1].data());
        benchmark::ClobberMemory();
    }

    const auto seconds = static_cast<double> (state.iterations());
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    state.counters["rtf"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * length * 2);
}

// One frame analysis on its own (transform, features, decision), at 48 kHz.
void BM_DeEsserFrame (benchmark::State& state)
{
    larimozx::DeEsser de;
    de.prepare (48000.0, 2);
    const auto sound = speechLike (48000.0, de.fftSize, 3);
    std::copy (sound.begin(), sound.end(), de.analysisRing.begin());

    for (auto _ : state)
    {
        de.analyseFrame();
        benchmark::DoNotOptimize (de.detection);
    }
    state.counters["frames/s"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_DeEsserStereo)->Arg (48000)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DeEsserFrame)->Unit (benchmark::kMicrosecond);
