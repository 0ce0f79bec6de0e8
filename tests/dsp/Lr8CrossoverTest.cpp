/*
 * Checks Lr8Crossover, whose design call fills two BiquadCascade members, lowPass and highPass,
 * for a sample rate and a 4 kHz split. Designed responses are evaluated from the section
 * coefficients on the unit circle and compared with closed-form eighth-order Linkwitz-Riley
 * magnitudes, and the float path is measured through DFT bins of impulse responses. Further tests
 * check that low plus high is an all-pass, that sections repeat two coefficient sets, that design
 * and reset clear the filter state, and that rates of 8 kHz or below, zero, negative or NaN give a
 * pass-through low band and a silent high band.
 */
#include "dsp/Lr8Crossover.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using larimozx::BiquadCascade;
using larimozx::Lr8Crossover;

namespace
{
using Cd = std::complex<double>;

constexpr double pi = 3.141592653589793;
// The ideal curves and the -6.02 dB checks assume the crossover designs its split at this
// frequency.
constexpr double crossoverHz = 4000.0;

double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

// The designed transfer function of a cascade, evaluated from its
// coefficients on the unit circle.
Cd response (const BiquadCascade& cascade, double hz, double sampleRate)
{
    // z1 is z^-1 at w radians per sample; each section adds (b0 + b1 z^-1 + b2 z^-2) / (1 + a1
    // z^-1 + a2 z^-2), with a0 taken as 1.
    const double w = 2.0 * pi * hz / sampleRate;
    const Cd z1 = std::polar (1.0, -w);
    const Cd z2 = z1 * z1;
    Cd h (1.0, 0.0);
    for (const auto& s : cascade.sections)
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    return h;
}

// An eighth-order Linkwitz-Riley pair made by the bilinear transform with the
// crossover frequency prewarped: with r = tan (pi f / fs) / tan (pi fc / fs),
// |low| = 1 / (1 + r^8) and |high| = r^8 / (1 + r^8).
double idealLowMagnitude (double hz, double sampleRate)
{
    // At 44.1 kHz and 3 kHz, r = 0.2170 / 0.2929 = 0.741 and r^8 = 0.091, so the low magnitude is
    // 0.917, about -0.75 dB; at 4 kHz r = 1 and it is 0.5.
    const double r = std::tan (pi * hz / sampleRate) / std::tan (pi * crossoverHz / sampleRate);
    return 1.0 / (1.0 + std::pow (r, 8.0));
}

double idealHighMagnitude (double hz, double sampleRate)
{
    // Same r as the low band, so the two magnitudes sum to 1 at every frequency.
    const double r8 = std::pow (std::tan (pi * hz / sampleRate) / std::tan (pi * crossoverHz / sampleRate), 8.0);
    return r8 / (1.0 + r8);
}

std::vector<double> impulseResponse (BiquadCascade& cascade, int n)
{
    std::vector<double> h (static_cast<std::size_t> (n));
    // A unit impulse followed by zeros; the cascade's state advances, so callers pass a freshly
    // designed or reset cascade.
    for (int i = 0; i < n; ++i)
        h[static_cast<std::size_t> (i)] = static_cast<double> (cascade.processSample (i == 0 ? 1.0f : 0.0f));
    return h;
}

// Bin k of the DFT of h (length N), X[k] = sum h[n] e^(-2 pi i k n / N).
Cd dftBin (const std::vector<double>& h, int k)
{
    const auto n = static_cast<double> (h.size());
    Cd sum (0.0, 0.0);
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += h[i] * std::polar (1.0, -2.0 * pi * static_cast<double> (k) * static_cast<double> (i) / n);
    return sum;
}

const double sampleRates[] = { 44100.0, 48000.0, 96000.0 };
} // namespace

TEST (Lr8Crossover, DesignedMagnitudesAroundTheCrossover)
{
    for (const double fs : sampleRates)
    {
        SCOPED_TRACE (fs);
        Lr8Crossover xover;
        xover.design (fs);

        // At the split both designed magnitudes are 0.5 (-6.02 dB) to 1e-12 at every rate.
        EXPECT_NEAR (std::abs (response (xover.lowPass, 4000.0, fs)), 0.5, 1e-12);
        EXPECT_NEAR (std::abs (response (xover.highPass, 4000.0, fs)), 0.5, 1e-12);

        // The sweep starts at 0 Hz, where low is 1 and high 0, and stays below Nyquist, where tan
        // diverges.
        for (double hz = 0.0; hz < 0.5 * fs; hz += 250.0)
        {
            SCOPED_TRACE (hz);
            EXPECT_NEAR (std::abs (response (xover.lowPass, hz, fs)), idealLowMagnitude (hz, fs), 1e-9);
            EXPECT_NEAR (std::abs (response (xover.highPass, hz, fs)), idealHighMagnitude (hz, fs), 1e-9);
        }
    }

    Lr8Crossover xover;
    xover.design (44100.0);
    EXPECT_NEAR (toDb (std::abs (response (xover.lowPass, 3000.0, 44100.0))), -0.75, 0.02);
    // At 5 kHz r = 0.3721 / 0.2929 = 1.270, r^8 = 6.78 and the low magnitude is 0.128, about -17.8
    // dB.
    EXPECT_NEAR (toDb (std::abs (response (xover.lowPass, 5000.0, 44100.0))), -17.8, 0.05);
    EXPECT_NEAR (toDb (std::abs (response (xover.highPass, 4000.0, 44100.0))), -6.02, 0.01);
}

TEST (Lr8Crossover, LowPlusHighIsAnAllPass)
{
    for (const double fs : sampleRates)
    {
        SCOPED_TRACE (fs);
        Lr8Crossover xover;
        xover.design (fs);
        for (double hz = 1.0; hz < 0.5 * fs; hz += 97.0)
        {
            // The magnitudes already sum to 1, so a complex sum of magnitude 1 also means the two
            // bands are in phase at each tested frequency.
            const Cd sum = response (xover.lowPass, hz, fs) + response (xover.highPass, hz, fs);
            ASSERT_NEAR (std::abs (sum), 1.0, 1e-9) << hz;
        }
    }
}

// The float processing path, measured: impulse responses of N = fs / 10
// samples, so that every DFT bin falls on a multiple of 10 Hz.
TEST (Lr8Crossover, MeasuredImpulseResponsesMatchTheDesign)
{
    for (const double fs : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (fs);
        Lr8Crossover xover;
        xover.design (fs);
        // n = fs / 10 puts bin k at 10 k Hz: 4410 samples at 44.1 kHz, 4800 at 48 kHz.
        const int n = static_cast<int> (fs / 10.0);
        const auto low = impulseResponse (xover.lowPass, n);
        const auto high = impulseResponse (xover.highPass, n);

        for (const double hz : { 3000.0, 4000.0, 5000.0 })
        {
            SCOPED_TRACE (hz);
            // 3, 4 and 5 kHz are bins 300, 400 and 500.
            const int k = static_cast<int> (hz / 10.0);
            EXPECT_NEAR (std::abs (dftBin (low, k)), idealLowMagnitude (hz, fs), 2e-6);
            EXPECT_NEAR (std::abs (dftBin (high, k)), idealHighMagnitude (hz, fs), 2e-6);
        }

        std::vector<double> sum (low.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] = low[i] + high[i];
        // Every 37th bin below n / 2 samples the whole band without computing all of them.
        for (int k = 1; k < n / 2; k += 37)
            ASSERT_NEAR (std::abs (dftBin (sum, k)), 1.0, 1e-5) << k * 10 << " Hz";
    }

    Lr8Crossover xover;
    xover.design (44100.0);
    const auto low = impulseResponse (xover.lowPass, 4410);
    // Bin 400 of 4410 samples at 44.1 kHz is exactly 4 kHz, where the low band is 0.5.
    EXPECT_NEAR (std::abs (dftBin (low, 400)), 0.5, 2e-6);
    EXPECT_NEAR (toDb (std::abs (dftBin (low, 300))), -0.75, 0.02);
    EXPECT_NEAR (toDb (std::abs (dftBin (low, 500))), -17.8, 0.05);
}

TEST (Lr8Crossover, SectionsAlternateTheTwoButterworthDampings)
{
    Lr8Crossover xover;
    xover.design (44100.0);
    for (const auto* cascade : { &xover.lowPass, &xover.highPass })
    {
        const auto& s = cascade->sections;
        // Exact equality: sections 0 and 2 share one coefficient set, and sections 1 and 3
        // another.
        EXPECT_EQ (s[0].b0, s[2].b0);
        EXPECT_EQ (s[0].a1, s[2].a1);
        EXPECT_EQ (s[0].a2, s[2].a2);
        EXPECT_EQ (s[1].b0, s[3].b0);
        EXPECT_EQ (s[1].a1, s[3].a1);
        EXPECT_EQ (s[1].a2, s[3].a2);
        // Section 0 is the heavily damped one (Q = 0.54): its poles lie
        // further inside the unit circle (pole radius sqrt (a2)).
        EXPECT_LT (s[0].a2, s[1].a2);
    }
    // The low and high cascades share denominator coefficients, so both bands have the same poles.
    EXPECT_EQ (xover.lowPass.sections[0].a1, xover.highPass.sections[0].a1);
    EXPECT_EQ (xover.lowPass.sections[1].a2, xover.highPass.sections[1].a2);
}

TEST (Lr8Crossover, DesignAndResetClearTheStates)
{
    Lr8Crossover fresh;
    fresh.design (48000.0);
    // Reference responses from a fresh design, against which any state left by earlier processing
    // would show.
    const auto wantLow = impulseResponse (fresh.lowPass, 128);
    const auto wantHigh = impulseResponse (fresh.highPass, 128);

    std::mt19937 rng (3u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    auto excite = [&] (Lr8Crossover& x)
    {
        for (int i = 0; i < 300; ++i)
        {
            const float v = dist (rng);
            x.lowPass.processSample (v);
            x.highPass.processSample (v);
        }
    };

    Lr8Crossover redesigned;
    redesigned.design (44100.0);
    excite (redesigned);
    // Redesigning at 48 kHz after 300 samples at 44.1 kHz must reproduce the fresh responses bit
    // for bit, so design clears section states as well as setting coefficients.
    redesigned.design (48000.0);
    EXPECT_EQ (impulseResponse (redesigned.lowPass, 128), wantLow);
    EXPECT_EQ (impulseResponse (redesigned.highPass, 128), wantHigh);

    Lr8Crossover reset;
    reset.design (48000.0);
    excite (reset);
    // The guard covers reset and one processed sample, so both must be allocation free.
    larimotest::AllocationGuard guard;
    reset.reset();
    reset.lowPass.processSample (0.0f);
    reset.highPass.processSample (0.0f);
    EXPECT_EQ (guard.count(), 0u);
    // A second reset removes the zero sample processed under the guard before comparing.
    reset.reset();
    EXPECT_EQ (impulseResponse (reset.lowPass, 128), wantLow);
    EXPECT_EQ (impulseResponse (reset.highPass, 128), wantHigh);
}

// At 8 kHz or below the split frequency is not below Nyquist: the low band
// carries everything, the high band nothing, and nothing blows up.
TEST (Lr8Crossover, RatesUpToEightKilohertzPassEverythingAsLowBand)
{
    std::mt19937 rng (8000);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Below or at 8 kHz, 4 kHz is not below Nyquist; zero, negative and NaN rates take the same
    // pass-through path, checked exactly over 20000 samples.
    for (double rate : { 8000.0, 7999.0, 4000.0, 0.0, -48000.0, std::nan ("") })
    {
        Lr8Crossover x;
        x.design (rate);
        for (int i = 0; i < 20000; ++i)
        {
            const float in = noise (rng);
            const float lo = x.lowPass.processSample (in);
            const float hi = x.highPass.processSample (in);
            ASSERT_EQ (lo, in) << rate;
            ASSERT_EQ (hi, 0.0f) << rate;
        }
    }

    // Just above 8 kHz the design is a proper (stable) crossover again.
    Lr8Crossover x;
    // At 8001 Hz Nyquist is 4000.5 Hz, just above the split; a finite peak below 10 shows the
    // sections stay stable.
    x.design (8001.0);
    float peak = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        const float in = noise (rng);
        peak = std::max (peak, std::abs (x.lowPass.processSample (in) + x.highPass.processSample (in)));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 10.0f);
}
