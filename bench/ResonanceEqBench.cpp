#include "dsp/ResonanceEq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// One second of a voice-like test signal per channel: noise with a strong
// partial at 1 kHz, so that the cut has something to do.
std::vector<std::vector<float>> makeSignal (int numChannels, int numSamples, double rate)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<std::vector<float>> out (static_cast<std::size_t> (numChannels),
                                         std::vector<float> (static_cast<std::size_t> (numSamples)));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            out[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]
                = noise (rng) + 0.3f * static_cast<float> (std::sin (6.283185307179586 * 1000.0 * i / rate + c));
    return out;
}

// Processes one second of audio per iteration in 512-sample calls. The
// counter "RTF" is the real-time factor: processing time per second of audio
// (0.01 = 1 % of one core).
void runResonanceEq (benchmark::State& state, double rate, int numChannels)
{
    const int blockSize = 512;
    const int numSamples = static_cast<int> (rate);

    auto eq = std::make_unique<larimozx::ResonanceEq>();
    eq->prepare (rate, numChannels);

    const auto source = makeSignal (numChannels, numSamples, rate);
    auto work = source;
    std::vector<float*> pointers (static_cast<std::size_t> (numChannels));
    double processSeconds = 0.0;

    for (auto _ : state)
    {
        for (std::size_t c = 0; c < work.size(); ++c)
            std::copy (source[c].begin(), source[c].end(), work[c].begin());

        const auto start = std::chrono::steady_clock::now();
        for (int offset = 0; offset < numSamples; offset += blockSize)
        {
            for (std::size_t c = 0; c < work.size(); ++c)
                pointers[c] = work[c].data() + offset;
            eq->process (pointers.data(), numChannels, std::min (blockSize, numSamples - offset));
        }
        processSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
    }

    state.counters["RTF"] = processSeconds / static_cast<double> (state.iterations());
    state.SetItemsProcessed (state.iterations() * numSamples);
}
} // namespace

BENCHMARK_CAPTURE (runResonanceEq, Stereo48k, 48000.0, 2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runResonanceEq, Mono48k, 48000.0, 1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runResonanceEq, Stereo96k, 96000.0, 2)->Unit (benchmark::kMillisecond);
