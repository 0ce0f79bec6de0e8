// ComplexFft beside FFTW's single-precision complex transform, both in place,
// one forward plus one inverse (FFTW's backward) transform per iteration.
// Compare the two times at equal N for the ratio.

#include "dsp/ComplexFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
using larimozx::ComplexFft;

void fillRandom (std::complex<float>* data, int n)
{
    std::mt19937 rng (1234u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        data[i] = { dist (rng), dist (rng) };
}

void BM_ComplexFft (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    ComplexFft fft (n);
    std::vector<std::complex<float>> data (static_cast<std::size_t> (n));
    fillRandom (data.data(), n);

    for (auto _ : state)
    {
        fft.forward (data.data());
        fft.inverse (data.data());
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 2);
}

void BM_Fftw (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    auto* buffer = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * static_cast<std::size_t> (n)));
    const auto fwd = fftwf_plan_dft_1d (n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    const auto bwd = fftwf_plan_dft_1d (n, buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
    // Planning with FFTW_MEASURE overwrites the buffer; fill it afterwards.
    fillRandom (reinterpret_cast<std::complex<float>*> (buffer), n);
    const float scale = 1.0f / static_cast<float> (n);

    // FFTW's backward transform is unscaled: the buffer is rescaled after
    // every round trip to keep the values bounded, outside the timed span.
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        fftwf_execute (fwd);
        fftwf_execute (bwd);
        benchmark::DoNotOptimize (buffer);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - begin).count());

        for (int i = 0; i < n; ++i)
        {
            buffer[i][0] *= scale;
            buffer[i][1] *= scale;
        }
    }
    state.SetItemsProcessed (state.iterations() * 2);

    fftwf_destroy_plan (fwd);
    fftwf_destroy_plan (bwd);
    fftwf_free (buffer);
}

// On a busy machine the fastest repetition is the steadiest figure:
// run with --benchmark_repetitions=N and compare the "_min" rows.
double fastest (const std::vector<double>& v)
{
    return *std::min_element (v.begin(), v.end());
}
} // namespace

BENCHMARK (BM_ComplexFft)->Arg (2048)->Arg (4096)->Arg (8192)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_Fftw)->Arg (2048)->Arg (4096)->Arg (8192)->UseManualTime()->ComputeStatistics ("min", fastest);
