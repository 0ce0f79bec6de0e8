#include "dsp/ComplexFft.h"
#include "dsp/ResonanceEq.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace larimozx;

namespace
{
constexpr double pi = 3.141592653589793;

using Channels = std::vector<std::vector<float>>;

std::size_t idx (int i) { return static_cast<std::size_t> (i); }

std::vector<float> whiteNoise (int length, unsigned seed, float rms)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> x (idx (length));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

void addSine (std::vector<float>& x, double frequency, double amplitude, double rate)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (i) / rate + 0.3));
}

// Adds the noise through a two-pole resonator at `frequency` (pole radius r),
// scaled so that its peak stands `peakDb` above the noise's own level.
void addResonance (std::vector<float>& x, const std::vector<float>& noise, double frequency, double r,
                   double peakDb, double rate)
{
    const double w = 2.0 * pi * frequency / rate;
    const double a1 = -2.0 * r * std::cos (w), a2 = r * r;
    // Peak gain of 1 / (1 + a1 z^-1 + a2 z^-2) at w, to normalise.
    const std::complex<double> zInv = std::polar (1.0, -w);
    const double peak = 1.0 / std::abs (1.0 + a1 * zInv + a2 * zInv * zInv);
    const double scale = std::pow (10.0, peakDb / 20.0) / peak;
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double y = static_cast<double> (noise[i]) - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        x[i] += static_cast<float> (scale * y);
    }
}

// Runs the channels through the stage in place, in calls of `block` samples.
void run (ResonanceEq& eq, Channels& channels, int block, int channelCount = -1)
{
    const int length = static_cast<int> (channels[0].size());
    const int count = channelCount < 0 ? static_cast<int> (channels.size()) : channelCount;
    std::vector<float*> pointers (channels.size());
    for (int start = 0; start < length; start += block)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + start;
        eq.process (pointers.data(), count, std::min (block, length - start));
    }
}

// |sum w[n] x[n] e^(-i 2 pi f n / rate)| over a Hann window of `length` samples.
double toneLevel (const float* x, int length, double frequency, double rate)
{
    std::complex<double> sum;
    for (int n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / length);
        sum += w * static_cast<double> (x[n]) * std::polar (1.0, -2.0 * pi * frequency * n / rate);
    }
    return std::abs (sum);
}

// Power of the Hann-windowed segment x[0 ... length) between two frequencies.
double bandPower (const float* x, int length, double lowHz, double highHz, double rate)
{
    ComplexFft fft (length);
    std::vector<std::complex<float>> buffer (idx (length));
    for (int n = 0; n < length; ++n)
        buffer[idx (n)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * n / length)) * x[n];
    fft.forward (buffer.data());
    double sum = 0.0;
    for (int k = static_cast<int> (std::ceil (lowHz * length / rate)); k <= static_cast<int> (highHz * length / rate); ++k)
        sum += static_cast<double> (std::norm (buffer[idx (k)]));
    return sum;
}

// The stage's gain in dB at a frequency, measured between the delayed input
// and the output over the settled part of a run.
struct Measurement
{
    const std::vector<float>& input;
    const std::vector<float>& output;
    int latency;
    int start;
    int length;
    double rate;

    double toneGainDb (double frequency) const
    {
        return 20.0 * std::log10 (toneLevel (output.data() + start, length, frequency, rate)
                                  / toneLevel (input.data() + start - latency, length, frequency, rate));
    }

    // Over the 1/3 octave around the frequency.
    double bandGainDb (double frequency) const
    {
        const double lo = frequency * std::pow (2.0, -1.0 / 6.0), hi = frequency * std::pow (2.0, 1.0 / 6.0);
        return 10.0 * std::log10 (bandPower (output.data() + start, length, lo, hi, rate)
                                  / bandPower (input.data() + start - latency, length, lo, hi, rate));
    }
};

// The low-cut curve at f Hz for a shelf depth, evaluated in double.
double lowCutCurve (double f, double depthDb)
{
    const double slope = f < 100.0 ? -12.0 * std::log2 (100.0 / f) : 0.0;
    const double e = std::exp (-4.0 * std::log2 (f / 250.0) / 1.5);
    return (1.0 - 1.0 / (1.0 + e)) * -std::max (0.0, depthDb) + slope;
}

float ulpOf (float x) { return std::nextafter (std::fabs (x), std::numeric_limits<float>::infinity()) - std::fabs (x); }
} // namespace

//==============================================================================
struct RateCase
{
    double rate;
    int fftSize;
};

class ResonanceEqSizes : public ::testing::TestWithParam<RateCase> {};

TEST_P (ResonanceEqSizes, PrepareSizesEverythingFromTheRate)
{
    const auto [rate, n] = GetParam();
    const int hop = n / 4, bins = n / 2 + 1;

    auto eq = std::make_unique<ResonanceEq>();
    eq->frameCounter = 7;
    eq->strength = 0.25f;
    eq->prepare (rate, 5);

    EXPECT_EQ (eq->fftSize, n);
    EXPECT_EQ (eq->hopSize, hop);
    EXPECT_EQ (eq->numBins, bins);
    EXPECT_EQ (eq->numChannels, 2);
    EXPECT_EQ (eq->fft.size, n);
    EXPECT_EQ (eq->frameCounter.load(), 7);
    EXPECT_EQ (eq->strength, 0.25f);

    const double frameRate = rate / hop;
    EXPECT_EQ (eq->attackCoeff, static_cast<float> (std::exp (-1.0 / (frameRate * 0.008))));
    EXPECT_EQ (eq->releaseCoeff, static_cast<float> (std::exp (-1.0 / (frameRate * 0.08))));
    EXPECT_NEAR (eq->olaNorm, 2.0f / 3.0f, 1e-7f);

    for (const auto* v : { &eq->window, &eq->inputRing[0], &eq->inputRing[1], &eq->outputRing[0], &eq->outputRing[1] })
        EXPECT_EQ (v->size(), idx (n));
    EXPECT_EQ (eq->fftBuffer.size(), idx (n));
    for (const auto* v : { &eq->binFrequencies, &eq->magnitudeDb, &eq->fineDb, &eq->coarseDb, &eq->lowCutCurveDb,
                           &eq->gainDb, &eq->snapshotSpectrumDb, &eq->snapshotGainDb, &eq->snapshotLowCutDb })
        EXPECT_EQ (v->size(), idx (bins));
    for (const auto* v : { &eq->fineLo, &eq->fineHi, &eq->coarseLo, &eq->coarseHi })
        EXPECT_EQ (v->size(), idx (bins));
    EXPECT_EQ (eq->prefixSum.size(), idx (bins + 1));

    EXPECT_EQ (eq->window[0], 0.0f);
    EXPECT_EQ (eq->window[idx (n / 2)], 1.0f);
    EXPECT_EQ (eq->binFrequencies[idx (bins - 1)], static_cast<float> (rate / 2.0));
    EXPECT_EQ (eq->binFrequencies[1], static_cast<float> (rate / n));

    // Every band holds its own bin and never leaves the spectrum.
    for (int k = 0; k < bins; ++k)
    {
        ASSERT_LE (eq->fineLo[idx (k)], k);
        ASSERT_LT (k, eq->fineHi[idx (k)]);
        ASSERT_LE (eq->fineHi[idx (k)], bins);
        ASSERT_LE (eq->coarseLo[idx (k)], k);
        ASSERT_LT (k, eq->coarseHi[idx (k)]);
        ASSERT_LE (eq->coarseHi[idx (k)], bins);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ResonanceEqSizes,
                          ::testing::Values (RateCase { 44100.0, 4096 }, RateCase { 48000.0, 4096 },
                                             RateCase { 64000.0, 4096 }, RateCase { 64001.0, 8192 },
                                             RateCase { 96000.0, 8192 }, RateCase { 128000.0, 8192 },
                                             RateCase { 192000.0, 16384 }, RateCase { 256001.0, 32768 },
                                             RateCase { 384000.0, 32768 }, RateCase { 768000.0, 32768 }));

TEST (ResonanceEq, CoefficientsAtTheCommonRates)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->prepare (44100.0, 1);
    EXPECT_EQ (eq->numChannels, 1);
    EXPECT_NEAR (eq->binFrequencies[1], 10.7666f, 1e-4f);
    EXPECT_NEAR (eq->attackCoeff, 0.0549f, 1e-4f);
    EXPECT_NEAR (eq->releaseCoeff, 0.7481f, 1e-4f);

    eq->prepare (48000.0, 0);
    EXPECT_EQ (eq->numChannels, 1);
    EXPECT_NEAR (eq->attackCoeff, 0.0695f, 1e-4f);
    EXPECT_NEAR (eq->releaseCoeff, 0.7659f, 1e-4f);

    eq->prepare (96000.0, 2); // 46.875 frames per second again
    EXPECT_NEAR (eq->attackCoeff, 0.0695f, 1e-4f);
    EXPECT_NEAR (eq->releaseCoeff, 0.7659f, 1e-4f);
}

TEST (ResonanceEq, SmoothingBands)
{
    std::vector<std::int32_t> fineLo, fineHi, coarseLo, coarseHi;
    ResonanceEq::buildSmoothingBands (2049, 6.0f, fineLo, fineHi);
    ResonanceEq::buildSmoothingBands (2049, 1.0f, coarseLo, coarseHi);

    struct Band { std::size_t bin; int fineFirst, fineLast, coarseFirst, coarseLast; };
    for (const auto& b : { Band { 0, 0, 0, 0, 0 }, Band { 100, 94, 105, 70, 141 }, Band { 2048, 1933, 2048, 1448, 2048 } })
    {
        EXPECT_EQ (fineLo[b.bin], b.fineFirst) << b.bin;
        EXPECT_EQ (fineHi[b.bin] - 1, b.fineLast) << b.bin;
        EXPECT_EQ (coarseLo[b.bin], b.coarseFirst) << b.bin;
        EXPECT_EQ (coarseHi[b.bin] - 1, b.coarseLast) << b.bin;
    }
}

TEST (ResonanceEq, LowCutCurve)
{
    // At 51.2 kHz the bins are 12.5 Hz apart: 25, 50, 100, 250 and 500 Hz are
    // bins 2, 4, 8, 20 and 40.
    auto eq = std::make_unique<ResonanceEq>();
    eq->lowCutDb = 3.0f;
    eq->prepare (51200.0, 1);
    const auto& c = eq->lowCutCurveDb;
    EXPECT_NEAR (c[20], -1.5f, 1e-5f);
    EXPECT_NEAR (c[8], -2.91f, 0.005f);
    EXPECT_NEAR (c[40], -0.20f, 0.01f);
    EXPECT_NEAR (c[4], -15.0f, 0.01f);
    EXPECT_EQ (eq->gainDb, eq->lowCutCurveDb); // the gains start at rest

    // A new depth is picked up by the next frame, not before.
    eq->lowCutDb = 0.0f;
    EXPECT_NEAR (c[4], -15.0f, 0.01f);
    Channels silence (1, std::vector<float> (idx (eq->hopSize)));
    run (*eq, silence, 512);
    for (int k = 8; k < eq->numBins; ++k)
        ASSERT_EQ (c[idx (k)], 0.0f) << k;
    EXPECT_NEAR (c[4], -12.0f, 1e-4f);
    EXPECT_NEAR (c[2], -24.0f, 1e-4f);

    eq->lowCutDb = 0.0f;
    eq->prepare (44100.0, 1);
    EXPECT_NEAR (eq->lowCutCurveDb[1], -38.6f, 0.05f);
    EXPECT_EQ (eq->lowCutCurveDb[0], eq->lowCutCurveDb[1]);

    // Every bin against the formula in double, never above 0 dB; a negative
    // depth is no shelf.
    for (const float depth : { 8.0f, 3.0f, 0.0f, -4.0f })
    {
        eq->lowCutDb = depth;
        eq->prepare (48000.0, 2);
        for (int k = 1; k < eq->numBins; ++k)
        {
            const double f = eq->binFrequencies[idx (k)];
            ASSERT_NEAR (eq->lowCutCurveDb[idx (k)], lowCutCurve (f, depth), 1e-4 + 1e-5 * std::fabs (lowCutCurve (f, depth)))
                << "depth " << depth << " bin " << k;
            ASSERT_LE (eq->lowCutCurveDb[idx (k)], 0.0f);
        }
    }
}

TEST (ResonanceEq, ConversionsStayWithinFloatRoundingOfTheLibrary)
{
    // 20 log10 (v) against the float library over v from 1e-9 to 1e7.
    for (float v = 1e-9f; v < 1e7f; v *= 1.0001237f)
    {
        const float want = 20.0f * std::log10 (v);
        ASSERT_LE (std::fabs (ResonanceEq::magnitudeToDb (v) - want), 2.0f * ulpOf (want)) << v;
    }
    for (const float v : { 1.0f, 10.0f, 1e-9f })
        EXPECT_EQ (ResonanceEq::magnitudeToDb (v), 20.0f * std::log10 (v)) << v;

    // 10^(0.05 g) against powf over -300 ... +60 dB, including underflow.
    for (float g = -300.0f; g < 60.0f; g += 0.0007f)
    {
        const float want = std::pow (10.0f, g * 0.05f);
        ASSERT_LE (std::fabs (ResonanceEq::decibelsToGain (g) - want), ulpOf (want)) << g;
    }
    for (const float g : { 0.0f, -0.0f, -20.0f, 20.0f, -1e-30f })
        EXPECT_EQ (ResonanceEq::decibelsToGain (g), std::pow (10.0f, g * 0.05f)) << g;
    EXPECT_EQ (ResonanceEq::decibelsToGain (-2000.0f), 0.0f);
    EXPECT_EQ (ResonanceEq::decibelsToGain (2000.0f), std::numeric_limits<float>::infinity());
}

//==============================================================================
// After a frame the analysis matches the frame computed independently: the
// windowed mid of the last N samples through a double-precision DFT, and band
// means of its dB values taken directly.
TEST (ResonanceEq, FrameAnalysisMatchesADirectComputation)
{
    for (const int numChannels : { 1, 2 })
    {
        auto eq = std::make_unique<ResonanceEq>();
        eq->prepare (48000.0, numChannels);
        const int n = eq->fftSize, bins = eq->numBins;

        const int length = n + 3 * eq->hopSize; // the last frame ends with the last sample
        Channels x { whiteNoise (length, 11, 0.1f), whiteNoise (length, 12, 0.2f) };
        addSine (x[0], 1234.5, 0.3, 48000.0);
        x.resize (idx (numChannels));
        const Channels input = x;
        run (*eq, x, 333);

        std::vector<double> frame (idx (n));
        std::vector<std::complex<double>> twiddle (idx (n));
        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;
            for (const auto& ch : input)
                s += static_cast<double> (ch[idx (length - n + i)]);
            frame[idx (i)] = (0.5 - 0.5 * std::cos (2.0 * pi * i / n)) * s / numChannels;
            twiddle[idx (i)] = std::polar (1.0, -2.0 * pi * i / n);
        }
        std::vector<double> wantDb (idx (bins));
        for (int k = 0; k < bins; ++k)
        {
            std::complex<double> mid;
            for (int i = 0; i < n; ++i)
                mid += frame[idx (i)] * twiddle[idx ((k * i) % n)];
            wantDb[idx (k)] = 20.0 * std::log10 (std::abs (mid));
        }

        for (int k = 0; k < bins; ++k)
            ASSERT_NEAR (eq->magnitudeDb[idx (k)], wantDb[idx (k)], 0.01) << numChannels << " channels, bin " << k;

        // The same float transform with the plain library formula, 20 log10f (hypotf (M) + 1e-9),
        // agrees within float rounding.
        std::vector<std::complex<float>> z (idx (n));
        for (int i = 0; i < n; ++i)
        {
            const float w = eq->window[idx (i)];
            z[idx (i)] = { w * input[0][idx (length - n + i)], numChannels > 1 ? w * input[1][idx (length - n + i)] : 0.0f };
        }
        eq->fft.forward (z.data());
        for (int k = 0; k < bins; ++k)
        {
            std::complex<float> m = z[idx (k)];
            if (numChannels > 1)
            {
                const float a = z[idx (k)].real(), b = z[idx (k)].imag();
                const float c = z[idx ((n - k) % n)].real(), d = z[idx ((n - k) % n)].imag();
                m = { (a + c + b + d) / 4.0f, (b - d - a + c) / 4.0f };
            }
            const float want = 20.0f * std::log10 (std::hypot (m.real(), m.imag()) + 1e-9f);
            ASSERT_LE (std::fabs (eq->magnitudeDb[idx (k)] - want), 2.0f * ulpOf (want)) << numChannels << " channels, bin " << k;
        }

        for (int k = 0; k < bins; ++k)
        {
            double fine = 0.0, coarse = 0.0;
            for (int j = eq->fineLo[idx (k)]; j < eq->fineHi[idx (k)]; ++j)
                fine += static_cast<double> (eq->magnitudeDb[idx (j)]);
            for (int j = eq->coarseLo[idx (k)]; j < eq->coarseHi[idx (k)]; ++j)
                coarse += static_cast<double> (eq->magnitudeDb[idx (j)]);
            ASSERT_NEAR (eq->fineDb[idx (k)], fine / (eq->fineHi[idx (k)] - eq->fineLo[idx (k)]), 0.02) << k;
            ASSERT_NEAR (eq->coarseDb[idx (k)], coarse / (eq->coarseHi[idx (k)] - eq->coarseLo[idx (k)]), 0.02) << k;
        }
    }
}

// One frame moves every gain one smoothing step toward its target: the excess
// of the fine over the coarse level beyond 5 dB, times the strength, clamped
// to 0 ... 6 dB, inside 150 Hz ... 16 kHz only, plus the low cut; 0 dB while off.
TEST (ResonanceEq, OneFrameStepsTheGainsTowardTheirTargets)
{
    struct Case { bool enabled; float strength; };
    for (const auto& c : { Case { true, 0.7f }, Case { true, 1.0f }, Case { true, 4.0f }, Case { true, -1.0f },
                           Case { true, 0.0f }, Case { false, 1.0f } })
    {
        // Noise with partials at 140 Hz (just below the window), 700 Hz and
        // 3 kHz, and a dense cluster across the upper edge of the window.
        const auto signal = [] (int length, unsigned seed) {
            Channels x { whiteNoise (length, seed, 0.05f), whiteNoise (length, seed + 1, 0.05f) };
            for (const double f : { 140.0, 700.0, 3000.0 })
                addSine (x[0], f, 0.4, 44100.0);
            for (double f = 15500.0; f < 16500.0; f += 20.0)
                addSine (x[1], f, 0.05, 44100.0);
            return x;
        };
        auto eq = std::make_unique<ResonanceEq>();
        eq->prepare (44100.0, 2);
        Channels x = signal (6 * eq->hopSize, 3);
        run (*eq, x, 1000);

        eq->enabled = c.enabled;
        eq->strength = c.strength;
        const auto before = eq->gainDb;
        Channels more = signal (eq->hopSize, 5);
        run (*eq, more, eq->hopSize);
        // Both edges of the window are put to the test: the bins just outside
        // it (13 and 1487 at 44.1 kHz) stand well above their coarse level.
        EXPECT_GT (eq->fineDb[13] - eq->coarseDb[13], 6.0f);
        EXPECT_GT (eq->fineDb[1487] - eq->coarseDb[1487], 6.0f);

        int cutBins = 0;
        for (int k = 0; k < eq->numBins; ++k)
        {
            const std::size_t i = idx (k);
            const double f = k * 44100.0 / 4096.0;
            double target = 0.0;
            if (c.enabled)
            {
                double cut = 0.0;
                if (f >= 150.0 && f <= 16000.0)
                    cut = std::clamp (std::max (0.0, static_cast<double> (eq->fineDb[i] - eq->coarseDb[i]) - 5.0)
                                          * static_cast<double> (c.strength), 0.0, 6.0);
                cutBins += cut > 0.0 ? 1 : 0;
                target = -cut + static_cast<double> (eq->lowCutCurveDb[i]);
            }
            const double g = static_cast<double> (before[i]) > target ? eq->attackCoeff : eq->releaseCoeff;
            ASSERT_NEAR (eq->gainDb[i], (1.0 - g) * target + g * static_cast<double> (before[i]), 1e-5)
                << "strength " << c.strength << " bin " << k;
            ASSERT_LE (eq->gainDb[i], 0.0f);
        }
        if (c.enabled && c.strength > 0.0f)
            EXPECT_GT (cutBins, 20);
        else
            EXPECT_EQ (cutBins, 0);
    }
}

//==============================================================================
// With the stage off and its gains at 0 dB the output is the input N samples
// later, each channel on its own.
TEST (ResonanceEq, TransparentWhenOffWithExactlyOneFrameOfLatency)
{
    for (const int numChannels : { 1, 2 })
        for (const bool silentSecond : { false, true })
        {
            if (numChannels == 1 && silentSecond)
                continue;

            auto eq = std::make_unique<ResonanceEq>();
            eq->enabled = false;
            eq->prepare (48000.0, numChannels);
            const int n = eq->fftSize;
            const int length = 3 * n + 777;

            Channels x { whiteNoise (length, 21, 0.3f), whiteNoise (length, 22, 0.2f) };
            addSine (x[0], 440.0, 0.5, 48000.0);
            if (silentSecond)
                std::fill (x[1].begin(), x[1].end(), 0.0f);
            x.resize (idx (numChannels));
            const Channels input = x;
            run (*eq, x, 500);

            for (int c = 0; c < numChannels; ++c)
                for (int t = 0; t < length; ++t)
                {
                    const float want = t < n ? 0.0f : input[idx (c)][idx (t - n)];
                    ASSERT_NEAR (x[idx (c)][idx (t)], want, 2e-6f) << "channel " << c << " sample " << t;
                }
        }
}

// The gains are real and equal on bins k and N - k, so the two packed channels
// stay apart also while the stage cuts: a silent channel stays silent.
TEST (ResonanceEq, PackedChannelsStayApartWhileCutting)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->strength = 1.0f;
    eq->lowCutDb = 8.0f;
    eq->prepare (48000.0, 2);
    const int length = 40000;
    Channels x { whiteNoise (length, 31, 0.1f), std::vector<float> (idx (length)) };
    addSine (x[0], 1000.0, 0.5, 48000.0);
    run (*eq, x, 512);

    double left = 0.0, right = 0.0;
    for (int t = eq->fftSize; t < length; ++t)
    {
        left = std::max (left, static_cast<double> (std::fabs (x[0][idx (t)])));
        right = std::max (right, static_cast<double> (std::fabs (x[1][idx (t)])));
    }
    EXPECT_GT (eq->gainDb[85], -7.0f);
    EXPECT_LT (eq->gainDb[85], -5.0f); // the 1 kHz bin is being cut
    EXPECT_GT (left, 0.3);
    EXPECT_LT (right, 1e-5 * left);
}

// Two identical channels are one channel: same analysis, same output.
TEST (ResonanceEq, IdenticalChannelsBehaveAsMono)
{
    auto mono = std::make_unique<ResonanceEq>();
    auto stereo = std::make_unique<ResonanceEq>();
    mono->prepare (44100.0, 1);
    stereo->prepare (44100.0, 2);
    const int length = 30000;
    Channels one { whiteNoise (length, 41, 0.1f) };
    addSine (one[0], 2500.0, 0.4, 44100.0);
    Channels two { one[0], one[0] };
    run (*mono, one, 256);
    run (*stereo, two, 256);

    for (int k = 0; k < mono->numBins; ++k)
        ASSERT_NEAR (stereo->magnitudeDb[idx (k)], mono->magnitudeDb[idx (k)], 1e-3f) << k;
    for (int t = 0; t < length; ++t)
    {
        ASSERT_NEAR (two[0][idx (t)], one[0][idx (t)], 1e-5f) << t;
        ASSERT_NEAR (two[1][idx (t)], one[0][idx (t)], 1e-5f) << t;
    }
    EXPECT_EQ (mono->outputRing[1], std::vector<float> (idx (mono->fftSize)));
    EXPECT_EQ (mono->inputRing[1], std::vector<float> (idx (mono->fftSize)));
}

//==============================================================================
// Real-shaped signals: broadband noise with a narrow resonance. The stage
// cuts the resonance and leaves the octaves around it alone; strength 0
// leaves only the low cut, and nothing outside 150 Hz ... 16 kHz is cut.
struct Scene
{
    enum Kind { sine, peak };
    Kind kind;
    double frequency;
    float strength;
    float lowCutDb;
};

struct SceneResult
{
    double atResonanceDb, octaveBelowDb, octaveAboveDb;
};

SceneResult measureScene (const Scene& s)
{
    constexpr double rate = 48000.0;
    auto eq = std::make_unique<ResonanceEq>();
    eq->strength = s.strength;
    eq->lowCutDb = s.lowCutDb;
    eq->prepare (rate, 2);

    const int measureStart = eq->fftSize + 12000, measureLength = 16384;
    const int length = measureStart + measureLength;
    const auto noise = whiteNoise (length, 51, 0.02f);
    std::vector<float> mid = noise;
    if (s.kind == Scene::sine)
        addSine (mid, s.frequency, 0.5, rate);
    else
        addResonance (mid, whiteNoise (length, 52, 0.02f), s.frequency, 0.9995, 40.0, rate);

    Channels x { mid, mid };
    for (std::size_t i = 0; i < mid.size(); ++i)
        x[1][i] = mid[i] + 0.3f * noise[(i + 999) % noise.size()]; // a slightly different second channel
    const Channels input = x;
    run (*eq, x, 480);

    const Measurement m { input[0], x[0], eq->fftSize, measureStart, measureLength, rate };
    const bool tone = s.kind == Scene::sine;
    return { tone ? m.toneGainDb (s.frequency) : m.bandGainDb (s.frequency),
             m.bandGainDb (s.frequency / 2.0), m.bandGainDb (s.frequency * 2.0) };
}

// The low cut's power gain averaged over the 1/3 octave around f (white noise
// carries the same power per Hz), in dB.
double lowCutOverBand (double f, double depthDb)
{
    const double lo = f * std::pow (2.0, -1.0 / 6.0), hi = f * std::pow (2.0, 1.0 / 6.0);
    double sum = 0.0;
    const int steps = 400;
    for (int i = 0; i < steps; ++i)
        sum += std::pow (10.0, lowCutCurve (lo + (hi - lo) * (i + 0.5) / steps, depthDb) / 10.0);
    return 10.0 * std::log10 (sum / steps);
}

TEST (ResonanceEq, CutsANarrowResonanceAndLeavesTheNeighbourhood)
{
    struct Case { Scene scene; double minCutDb; };
    for (const auto& c : { Case { { Scene::sine, 1000.0, 1.0f, 0.0f }, 5.9 }, Case { { Scene::sine, 1500.0, 1.0f, 3.0f }, 4.0 },
                           Case { { Scene::sine, 3100.0, 0.7f, 0.0f }, 2.5 }, Case { { Scene::peak, 700.0, 1.0f, 3.0f }, 4.5 },
                           Case { { Scene::peak, 2500.0, 1.0f, 0.0f }, 4.5 }, Case { { Scene::peak, 5000.0, 0.7f, 8.0f }, 3.0 } })
    {
        const auto& s = c.scene;
        SCOPED_TRACE (testing::Message() << (s.kind == Scene::sine ? "sine " : "peak ") << s.frequency << " Hz, strength "
                                         << s.strength << ", low cut " << s.lowCutDb);
        const auto r = measureScene (s);
        const double cut = (s.kind == Scene::sine ? lowCutCurve (s.frequency, s.lowCutDb) : lowCutOverBand (s.frequency, s.lowCutDb))
                         - r.atResonanceDb;
        EXPECT_LE (cut, 6.05);
        EXPECT_GE (cut, c.minCutDb);
        EXPECT_NEAR (r.octaveBelowDb, lowCutOverBand (s.frequency / 2.0, s.lowCutDb), 0.1);
        EXPECT_NEAR (r.octaveAboveDb, lowCutOverBand (s.frequency * 2.0, s.lowCutDb), 0.1);
    }
}

// The cut is the excess times the strength, at most 6 dB, never a boost.
TEST (ResonanceEq, CutScalesWithStrengthUpToSixDb)
{
    const auto cutAt = [] (Scene::Kind kind, double f, float strength) {
        return -measureScene ({ kind, f, strength, 0.0f }).atResonanceDb;
    };
    const double quarter = cutAt (Scene::peak, 2500.0, 0.25f), half = cutAt (Scene::peak, 2500.0, 0.5f);
    EXPECT_GT (quarter, 1.0);
    EXPECT_NEAR (half, 2.0 * quarter, 0.3);

    EXPECT_NEAR (cutAt (Scene::sine, 1000.0, 1.0f), 6.0, 0.05);
    EXPECT_NEAR (cutAt (Scene::sine, 1000.0, 5.0f), 6.0, 0.05);
    EXPECT_NEAR (cutAt (Scene::sine, 1000.0, -1.0f), 0.0, 0.01);
}

TEST (ResonanceEq, StrengthZeroLeavesOnlyTheLowCut)
{
    for (const auto& s : { Scene { Scene::sine, 200.0, 0.0f, 8.0f }, Scene { Scene::sine, 1000.0, 0.0f, 3.0f },
                           Scene { Scene::peak, 2500.0, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << s.frequency << " Hz, low cut " << s.lowCutDb);
        const auto r = measureScene (s);
        const double want = s.kind == Scene::sine ? lowCutCurve (s.frequency, s.lowCutDb) : lowCutOverBand (s.frequency, s.lowCutDb);
        EXPECT_NEAR (r.atResonanceDb, want, 0.05);
        // Lower down the slope changes too fast across the STFT's bins for this estimate.
        if (s.frequency / 2.0 >= 300.0)
        {
            EXPECT_NEAR (r.octaveBelowDb, lowCutOverBand (s.frequency / 2.0, s.lowCutDb), 0.1);
        }
        EXPECT_NEAR (r.octaveAboveDb, lowCutOverBand (s.frequency * 2.0, s.lowCutDb), 0.1);
    }
}

TEST (ResonanceEq, LeavesResonancesOutsideTheWindowUncut)
{
    for (const double f : { 100.0, 18000.0 })
    {
        SCOPED_TRACE (testing::Message() << f << " Hz");
        const auto cut = measureScene ({ Scene::sine, f, 1.0f, 0.0f });
        const auto reference = measureScene ({ Scene::sine, f, 0.0f, 0.0f });
        EXPECT_NEAR (cut.atResonanceDb, reference.atResonanceDb, 0.05);
    }
}

//==============================================================================
TEST (ResonanceEq, SnapshotBeforeAndAfterPrepare)
{
    auto eq = std::make_unique<ResonanceEq>();
    std::vector<float> spectrum (3, 1.0f), gain (3, 1.0f), lowCut (3, 1.0f);
    EXPECT_FALSE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_TRUE (spectrum.empty() && gain.empty() && lowCut.empty());

    eq->prepare (48000.0, 2);
    EXPECT_FALSE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (spectrum, std::vector<float> (2049, -120.0f));
    EXPECT_EQ (gain, std::vector<float> (2049, 0.0f));
    EXPECT_EQ (lowCut, std::vector<float> (2049, 0.0f));
    EXPECT_EQ (eq->frameCounter.load(), 0);

    // Frames publish the analysis, the gains and the low cut, and count.
    Channels x { whiteNoise (3 * eq->hopSize + 5, 61, 0.1f), whiteNoise (3 * eq->hopSize + 5, 62, 0.1f) };
    run (*eq, x, 100);
    EXPECT_EQ (eq->frameCounter.load(), 3);
    EXPECT_TRUE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (spectrum, eq->fineDb);
    EXPECT_EQ (gain, eq->gainDb);
    EXPECT_EQ (lowCut, eq->lowCutCurveDb);
    EXPECT_LT (lowCut[10], -1.0f);

    // Off: the low cut shows as zeros, the spectrum and the easing gains still show.
    eq->enabled = false;
    run (*eq, x, 100);
    EXPECT_TRUE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (lowCut, std::vector<float> (2049, 0.0f));
    EXPECT_EQ (spectrum, eq->fineDb);
    EXPECT_EQ (gain, eq->gainDb);
    EXPECT_LT (gain[10], -0.1f);

    // A new prepare resizes the snapshot and clears it; the counter carries on.
    const auto frames = eq->frameCounter.load();
    eq->prepare (96000.0, 1);
    EXPECT_FALSE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (spectrum, std::vector<float> (4097, -120.0f));
    EXPECT_EQ (eq->frameCounter.load(), frames);
    EXPECT_EQ (eq->gainDb, std::vector<float> (4097, 0.0f)); // off: gains at rest at 0 dB
}

TEST (ResonanceEq, AFrameThatFindsTheSnapshotLockedIsCountedButNotPublished)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->prepare (44100.0, 1);
    Channels hop { whiteNoise (eq->hopSize, 71, 0.1f) };

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread editor ([&] {
        const std::lock_guard<std::mutex> snapshot (eq->snapshotMutex);
        std::unique_lock<std::mutex> lock (m);
        held = true;
        cv.notify_all();
        cv.wait (lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return held; });
    }

    run (*eq, hop, 64); // one frame while the editor holds the lock
    EXPECT_EQ (eq->frameCounter.load(), 1);

    {
        const std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    editor.join();

    std::vector<float> spectrum, gain, lowCut;
    EXPECT_FALSE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (spectrum, std::vector<float> (2049, -120.0f));

    run (*eq, hop, 64);
    EXPECT_EQ (eq->frameCounter.load(), 2);
    EXPECT_TRUE (eq->getDisplaySnapshot (spectrum, gain, lowCut));
    EXPECT_EQ (spectrum, eq->fineDb);
}

// The editor copies the snapshot while the audio thread runs frames and
// switches the stage off and on: every copy has the full size and comes from
// one frame (its low cut is wholly the curve or wholly zeros).
TEST (ResonanceEq, SnapshotReaderNeverSeesATornFrame)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->prepare (48000.0, 2);
    const auto curve = eq->lowCutCurveDb;
    const std::vector<float> zeros (curve.size());

    // The reader copies in a tight loop, so it holds the lock much of the
    // time; when the scheduler takes it off the processor while it holds the
    // lock, every frame in the meantime finds the lock taken and is skipped,
    // as the audio thread must never wait. So the writer goes on until the
    // reader has seen published frames (bounded by a round count), rather than
    // running a fixed number of frames that one preemption can swallow whole.
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, published { 0 };
    int torn = 0;
    std::thread editor ([&] {
        std::vector<float> spectrum, gain, lowCut;
        while (! done.load() || reads.load() < 10)
        {
            const bool valid = eq->getDisplaySnapshot (spectrum, gain, lowCut);
            reads.fetch_add (1);
            published.fetch_add (valid ? 1 : 0);
            if (spectrum.size() != curve.size() || gain.size() != curve.size() || (lowCut != curve && lowCut != zeros))
                ++torn;
            (void) eq->frameCounter.load();
        }
    });

    const int length = 4 * eq->hopSize;
    Channels x { whiteNoise (length, 81, 0.1f), whiteNoise (length, 82, 0.1f) };
    constexpr int minRounds = 12, maxRounds = 20000;
    int rounds = 0;
    while (rounds < maxRounds && (rounds < minRounds || published.load() < 10))
    {
        eq->enabled = rounds % 2 == 0;
        Channels block = x;
        run (*eq, block, 128);
        ++rounds;
    }
    done = true;
    editor.join();

    EXPECT_EQ (eq->frameCounter.load(), 4 * rounds);
    EXPECT_GE (reads.load(), 10);
    EXPECT_GE (published.load(), 10) << "after " << rounds << " rounds";
    EXPECT_EQ (torn, 0);
}

//==============================================================================
TEST (ResonanceEq, OutputDoesNotDependOnTheBlockSize)
{
    const int length = 5 * 4096 + 1234;
    Channels input { whiteNoise (length, 91, 0.05f), whiteNoise (length, 92, 0.05f) };
    addSine (input[0], 900.0, 0.4, 44100.0);
    addSine (input[1], 2900.0, 0.3, 44100.0);

    std::vector<Channels> outputs;
    std::vector<std::vector<float>> gains;
    for (const int block : { 1, 37, 1024, 4096 })
    {
        auto eq = std::make_unique<ResonanceEq>();
        eq->strength = 1.0f;
        eq->prepare (44100.0, 2);
        Channels x = input;
        run (*eq, x, block);
        outputs.push_back (x);
        gains.push_back (eq->gainDb);
        EXPECT_EQ (eq->frameCounter.load(), length / eq->hopSize);
    }
    for (std::size_t i = 1; i < outputs.size(); ++i)
    {
        EXPECT_TRUE (outputs[i] == outputs[0]) << "block size case " << i;
        EXPECT_TRUE (gains[i] == gains[0]) << "block size case " << i;
    }
}

TEST (ResonanceEq, CallsWithoutChannelsOrSamplesChangeNothing)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->prepare (48000.0, 1);
    Channels x { whiteNoise (1500, 101, 0.1f), whiteNoise (1500, 102, 0.1f) };
    run (*eq, x, 1500); // some history in the rings

    const auto inputRing = eq->inputRing[0], outputRing = eq->outputRing[0];
    const auto writePos = eq->writePos, hopCounter = eq->hopCounter;
    const auto frames = eq->frameCounter.load();
    const Channels before = x;
    std::vector<float*> pointers { x[0].data(), x[1].data() };

    eq->process (pointers.data(), 0, 100);
    eq->process (pointers.data(), -1, 100);
    eq->process (pointers.data(), 2, 0);
    eq->process (pointers.data(), 2, -5);
    EXPECT_TRUE (x == before);
    EXPECT_EQ (eq->inputRing[0], inputRing);
    EXPECT_EQ (eq->outputRing[0], outputRing);
    EXPECT_EQ (eq->writePos, writePos);
    EXPECT_EQ (eq->hopCounter, hopCounter);
    EXPECT_EQ (eq->frameCounter.load(), frames);

    // A second channel beyond the prepared one is left untouched.
    eq->process (pointers.data(), 2, 100);
    EXPECT_TRUE (x[1] == before[1]);
    EXPECT_FALSE (x[0] == before[0]);
}

TEST (ResonanceEq, ProcessDoesNotAllocate)
{
    auto eq = std::make_unique<ResonanceEq>();
    eq->prepare (48000.0, 2);
    Channels x { whiteNoise (20000, 111, 0.1f), whiteNoise (20000, 112, 0.1f) };
    std::vector<float*> pointers { x[0].data(), x[1].data() };

    larimotest::AllocationGuard guard;
    for (int start = 0; start + 500 <= 20000; start += 500)
    {
        pointers[0] = x[0].data() + start;
        pointers[1] = x[1].data() + start;
        eq->lowCutDb = start < 10000 ? 3.0f : 6.0f;
        eq->enabled = start < 15000;
        eq->process (pointers.data(), 2, 500);
    }
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_GT (eq->frameCounter.load(), 15);
}
