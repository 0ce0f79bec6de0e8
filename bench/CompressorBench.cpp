/*
 * Times the Compressor on a fixed, seeded stereo signal that is built once and copied back into
 * the work buffers before every iteration, so each pass starts from the same input. The compressor
 * is prepared once, so its state carries over from one iteration to the next. The input goes
 * through process in 512-sample calls: 48000 samples make 93 full calls and a last one of 384.
 */
#include "dsp/Compressor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
// One second of 48 kHz stereo per iteration, in 512-sample calls. The
// "realtime" counter is seconds of audio processed per second of wall time.
void BM_CompressorStereo48k (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    constexpr int block = 512;

    // Noise under a syllable-like envelope, so the gain keeps moving.
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> source[2];
    for (auto& s : source)
        s.resize (length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // The envelope is a rectified 2.5 Hz sine, so it peaks five times a second and runs from
        // 0.05 to 0.65.
        const auto env = static_cast<float> (0.05 + 0.6 * std::abs (std::sin (2.0 * 3.141592653589793 * 2.5 * t)));
        source[0][static_cast<std::size_t> (i)] = env * dist (rng);
        // The right channel is quieter and draws its own noise, so the two channels differ.
        source[1][static_cast<std::size_t> (i)] = 0.8f * env * dist (rng);
    }

    larimozx::Compressor comp;
    comp.prepare (rate, 2);
    std::vector<float> work[2] = { source[0], source[1] };

    for (auto _ : state)
    {
        std::copy (source[0].begin(), source[0].end(), work[0].begin());
        std::copy (source[1].begin(), source[1].end(), work[1].begin());
        for (int start = 0; start < length; start += block)
        {
            float* ptrs[] = { work[0].data() + start, work[1].data() + start };
            comp.process (ptrs, 2, std::min (block, length - start));
        }
        benchmark::DoNotOptimize (work[0].data());
        benchmark::DoNotOptimize (work[1].data());
        benchmark::ClobberMemory();
    }

    // With kIsRate the iteration count is divided by elapsed time, and each iteration is one
    // second of audio.
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_CompressorStereo48k)->Unit (benchmark::kMillisecond);
