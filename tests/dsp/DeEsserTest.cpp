#include "dsp/DeEsser.h"
#include "dsp/DelayLine.h"
#include "dsp/Lr8Crossover.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

using namespace larimozx;

namespace
{
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<float>;

// A voiced sound: the harmonics of a slowly wobbling 140 Hz fundamental with
// amplitudes 1/k, all of them below 3 kHz. About -21 dB RMS.
Signal voiced (double sampleRate, int numSamples, double f0 = 140.0)
{
    Signal out (static_cast<std::size_t> (numSamples));
    const int harmonics = static_cast<int> (2900.0 / (f0 * 1.04));
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double f = f0 * (1.0 + 0.03 * std::sin (2.0 * pi * 5.0 * t));
        phase += 2.0 * pi * f / sampleRate;
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (k * phase) / k;
        out[static_cast<std::size_t> (i)] = static_cast<float> (0.1 * s);
    }
    return out;
}

// Band-limited noise: many sinusoids at random frequencies and phases between
// lowHz and highHz, scaled to the given RMS.
Signal bandNoise (double sampleRate, int numSamples, double lowHz, double highHz, double rms, unsigned seed)
{
    constexpr int components = 48;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> freq (lowHz, highHz);
    std::uniform_real_distribution<double> phase0 (0.0, 2.0 * pi);
    std::vector<double> w (components), p (components);
    for (int c = 0; c < components; ++c)
    {
        w[static_cast<std::size_t> (c)] = 2.0 * pi * freq (rng) / sampleRate;
        p[static_cast<std::size_t> (c)] = phase0 (rng);
    }

    const double amp = rms * std::sqrt (2.0 / components);
    Signal out (static_cast<std::size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        double s = 0.0;
        for (std::size_t c = 0; c < w.size(); ++c)
            s += std::sin (w[c] * i + p[c]);
        out[static_cast<std::size_t> (i)] = static_cast<float> (amp * s);
    }
    return out;
}

struct Burst
{
    double start, length; // seconds
};

// Speech stand-in: the voiced sound throughout, with sibilant bursts of 5 to
// 10 kHz noise (5 ms fades) laid over it.
Signal speech (double sampleRate, double seconds, const std::vector<Burst>& bursts, unsigned seed = 7)
{
    const int n = static_cast<int> (seconds * sampleRate);
    Signal out = voiced (sampleRate, n);
    const Signal hiss = bandNoise (sampleRate, n, 5000.0, 10000.0, 0.2, seed);
    const double fade = 0.005;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        double env = 0.0;
        for (const auto& b : bursts)
        {
            const double u = t - b.start;
            if (u >= 0.0 && u < b.length)
            {
                const double edge = std::min (u, b.length - u) / fade;
                env = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge);
            }
        }
        out[static_cast<std::size_t> (i)] += static_cast<float> (env) * hiss[static_cast<std::size_t> (i)];
    }
    return out;
}

Signal tone (double sampleRate, int numSamples, double hz, double amp)
{
    Signal out (static_cast<std::size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<std::size_t> (i)] = static_cast<float> (amp * std::sin (2.0 * pi * hz * i / sampleRate));
    return out;
}

Signal operator+ (Signal a, const Signal& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// A Hann-shaped tone burst of `length` samples centred in an n-sample frame.
Signal toneBurst (double sampleRate, int n, double hz, int length, double amp)
{
    Signal out (static_cast<std::size_t> (n), 0.0f);
    const int start = (n - length) / 2;
    for (int j = 0; j < length; ++j)
    {
        const double env = 0.5 - 0.5 * std::cos (2.0 * pi * (j + 0.5) / length);
        out[static_cast<std::size_t> (start + j)] = static_cast<float> (amp * env * std::sin (2.0 * pi * hz * j / sampleRate));
    }
    return out;
}

// The input through the 4 kHz split and the given delay, built independently of
// the stage: low band, high band, and their all-pass sum.
struct Bands
{
    Signal low, high;
    Signal sum() const { return low + high; }
};

Bands referenceBands (const Signal& in, double sampleRate, int delay)
{
    DelayLine d;
    d.setDelay (delay);
    Lr8Crossover x;
    x.design (sampleRate);
    Bands b { Signal (in.size()), Signal (in.size()) };
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const float xd = d.processSample (in[i]);
        b.low[i] = x.lowPass.processSample (xd);
        b.high[i] = x.highPass.processSample (xd);
    }
    return b;
}

// Runs the stage over whole channel buffers in calls of `block` samples; records
// gainDb after every call when asked.
void run (DeEsser& de, std::vector<Signal>& chans, int block, std::vector<float>* gains = nullptr)
{
    const int n = static_cast<int> (chans[0].size());
    std::vector<float*> ptrs (chans.size());
    for (int start = 0; start < n; start += block)
    {
        for (std::size_t c = 0; c < chans.size(); ++c)
            ptrs[c] = chans[c].data() + start;
        de.process (ptrs.data(), static_cast<int> (chans.size()), std::min (block, n - start));
        if (gains != nullptr)
            gains->push_back (de.gainDb);
    }
}

Signal runMono (DeEsser& de, Signal x, int block, std::vector<float>* gains = nullptr)
{
    std::vector<Signal> chans { std::move (x) };
    run (de, chans, block, gains);
    return chans[0];
}

// Puts one analysis frame (oldest sample first) into the stage's history, its
// oldest sample at ring position `oldest`.
void loadFrame (DeEsser& de, const Signal& f, std::size_t oldest = 0)
{
    const std::size_t n = de.analysisRing.size();
    for (std::size_t i = 0; i < f.size(); ++i)
        de.analysisRing[(oldest + i) % n] = f[i];
    de.writePos = static_cast<int> (oldest);
}

float linearToDb (double g)
{
    return static_cast<float> (20.0 * std::log10 (g));
}

// Features of a frame measured independently: a naive double-precision DFT of the
// Hann-windowed frame, the 4 to 12 kHz energy share, the magnitude-weighted
// centroid and the zero-crossing rate.
struct Features
{
    double ratio, centroid, zcr;
};

Features measure (const Signal& x, double sampleRate)
{
    const auto n = x.size();
    std::vector<double> c (n), s (n), xw (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        c[i] = std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (n));
        s[i] = std::sin (2.0 * pi * static_cast<double> (i) / static_cast<double> (n));
        xw[i] = static_cast<double> (x[i]) * (0.5 - 0.5 * c[i]);
    }

    double total = 0.0, band = 0.0, sumFA = 0.0, sumA = 0.0;
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t idx = (k * i) % n;
            re += xw[i] * c[idx];
            im -= xw[i] * s[idx];
        }
        const double a = std::hypot (re, im);
        const double hz = static_cast<double> (k) * sampleRate / static_cast<double> (n);
        total += a * a;
        if (hz >= 4000.0 && hz <= 12000.0)
            band += a * a;
        sumFA += hz * a;
        sumA += a;
    }

    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;

    return { band / total, sumFA / sumA, static_cast<double> (crossings) / static_cast<double> (n) };
}

void setThresholds (DeEsser& de, float value)
{
    de.ratioThreshold = de.centroidThreshold = de.zcrThreshold = de.fluxThreshold = value;
}
} // namespace

//==============================================================================
TEST (DeEsser, ConstructedValuesAndAStrayCallBeforePrepare)
{
    const DeEsser de;
    EXPECT_EQ (de.fftSize, 2048);
    EXPECT_EQ (de.hopSize, 256);
    EXPECT_EQ (de.hopSize + de.fftSize / 2, 1280);
    EXPECT_TRUE (de.enabled);
    EXPECT_FLOAT_EQ (de.reductionDb, 4.5f);
    EXPECT_FLOAT_EQ (de.sensitivity, 0.5f);
    EXPECT_EQ (de.gainDb, 0.0f);

    // Not usable before prepare: a stray call leaves the samples alone.
    DeEsser unprepared;
    Signal x (64, 0.5f);
    float* ptr = x.data();
    unprepared.process (&ptr, 1, 64);
    EXPECT_EQ (x, Signal (64, 0.5f));
    EXPECT_EQ (unprepared.gainDb, 0.0f);
}

//==============================================================================
struct SizeCase
{
    double sampleRate;
    int fftSize, hopSize, bandLowBin, bandHighBin, bandBins, delay;
};
void PrintTo (const SizeCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class DeEsserSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (DeEsserSizes, FollowTheSampleRate)
{
    const auto p = GetParam();
    DeEsser de;
    de.prepare (p.sampleRate, 2);

    EXPECT_EQ (de.fftSize, p.fftSize);
    EXPECT_EQ (de.hopSize, p.hopSize);
    EXPECT_EQ (de.fft.size, p.fftSize);
    EXPECT_EQ (de.bandLowBin, p.bandLowBin);
    EXPECT_EQ (de.bandHighBin, p.bandHighBin);
    EXPECT_EQ (static_cast<int> (de.prevBandMagnitudes.size()), p.bandBins);
    EXPECT_EQ (de.inputDelay[0].delay, p.delay);
    EXPECT_EQ (de.inputDelay[1].delay, p.delay);

    const auto n = static_cast<std::size_t> (p.fftSize);
    ASSERT_EQ (de.window.size(), n);
    ASSERT_EQ (de.analysisRing.size(), n);
    ASSERT_EQ (de.frame.size(), n);
    ASSERT_EQ (de.fftBuffer.size(), n);
    ASSERT_EQ (de.binFrequencies.size(), n / 2 + 1);

    // Periodic Hann: 0 at the start, 1 in the middle, symmetric about it.
    EXPECT_EQ (de.window[0], 0.0f);
    EXPECT_EQ (de.window[n / 2], 1.0f);
    EXPECT_NEAR (de.window[n / 4], 0.5f, 1e-6f);
    EXPECT_EQ (de.window[1], de.window[n - 1]);

    EXPECT_FLOAT_EQ (de.binFrequencies[n / 2], static_cast<float> (p.sampleRate / 2.0));
    EXPECT_LE (de.binFrequencies[static_cast<std::size_t> (p.bandLowBin - 1)], 4000.0f);
    EXPECT_GE (de.binFrequencies[static_cast<std::size_t> (p.bandLowBin)], 4000.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, DeEsserSizes,
                          ::testing::Values (SizeCase { 44100.0, 2048, 256, 186, 557, 372, 1280 },
                                             SizeCase { 48000.0, 2048, 256, 171, 512, 342, 1280 },
                                             SizeCase { 64000.0, 2048, 256, 128, 384, 257, 1280 },
                                             SizeCase { 88200.0, 4096, 512, 186, 557, 372, 2560 },
                                             SizeCase { 96000.0, 4096, 512, 171, 512, 342, 2560 },
                                             SizeCase { 192000.0, 8192, 1024, 171, 512, 342, 5120 },
                                             SizeCase { 384000.0, 16384, 2048, 171, 512, 342, 10240 },
                                             SizeCase { 768000.0, 16384, 2048, 86, 256, 171, 10240 }));

TEST (DeEsser, SmoothingCoefficientsAt44k)
{
    DeEsser de;
    de.prepare (44100.0, 1);
    EXPECT_NEAR (de.attackCoeff, 0.0549f, 5e-5f);  // 2 ms at 44100 / 256 frames per second
    EXPECT_NEAR (de.releaseCoeff, 0.9078f, 5e-5f); // 60 ms
    EXPECT_NEAR (de.fluxPeakDecay, 0.999419f, 1e-6f); // 10 s
}

//==============================================================================
// The quantile target q of each threshold shows in one step of its tracker: up by
// q x step when the feature is above it, down by (1 - q) x step otherwise.
struct QuantileCase
{
    float sensitivity;
    float ratio, centroid, zcr, flux;
};
void PrintTo (const QuantileCase& c, std::ostream* os) { *os << "sensitivity " << c.sensitivity; }

class DeEsserQuantiles : public ::testing::TestWithParam<QuantileCase>
{
};

TEST_P (DeEsserQuantiles, FollowTheSensitivityWithinTheirClamp)
{
    const auto p = GetParam();
    DeEsser de;
    de.prepare (48000.0, 1);
    de.sensitivity = p.sensitivity;
    const Signal f = tone (48000.0, 2048, 6000.0, 0.3) + tone (48000.0, 2048, 300.0, 0.3);

    struct Step
    {
        float* threshold;
        float step, q;
    };
    const Step steps[] = { { &de.ratioThreshold, 0.005f, p.ratio },
                           { &de.centroidThreshold, 40.0f, p.centroid },
                           { &de.zcrThreshold, 0.003f, p.zcr },
                           { &de.fluxThreshold, 0.005f, p.flux } };

    // Thresholds at 0: every feature of this frame is above them.
    de.reset();
    setThresholds (de, 0.0f);
    loadFrame (de, f);
    de.analyseFrame();
    for (const auto& s : steps)
        EXPECT_NEAR (*s.threshold / s.step, s.q, 1e-5f);

    // Thresholds far above every feature.
    de.reset();
    setThresholds (de, 2.0f);
    de.centroidThreshold = 30000.0f;
    loadFrame (de, f);
    de.analyseFrame();
    EXPECT_NEAR ((2.0f - de.ratioThreshold) / 0.005f, 1.0f - p.ratio, 1e-4f);
    EXPECT_NEAR ((30000.0f - de.centroidThreshold) / 40.0f, 1.0f - p.centroid, 1e-4f);
    EXPECT_NEAR ((2.0f - de.zcrThreshold) / 0.003f, 1.0f - p.zcr, 1e-4f);
    EXPECT_NEAR ((2.0f - de.fluxThreshold) / 0.005f, 1.0f - p.flux, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Sensitivities, DeEsserQuantiles,
                          ::testing::Values (QuantileCase { 0.5f, 0.90f, 0.85f, 0.85f, 0.88f },
                                             QuantileCase { 1.0f, 0.78f, 0.73f, 0.73f, 0.76f },
                                             QuantileCase { 0.0f, 0.99f, 0.97f, 0.97f, 0.99f },
                                             QuantileCase { 0.75f, 0.84f, 0.79f, 0.79f, 0.82f },
                                             // Outside 0..1 the clamp to 0.50..0.99 bounds the effect.
                                             QuantileCase { -1.0f / 12.0f, 0.99f, 0.99f, 0.99f, 0.99f },
                                             QuantileCase { -3.0f, 0.99f, 0.99f, 0.99f, 0.99f },
                                             QuantileCase { 13.0f / 6.0f, 0.50f, 0.50f, 0.50f, 0.50f },
                                             QuantileCase { 5.0f, 0.50f, 0.50f, 0.50f, 0.50f }));

//==============================================================================
// With no reduction, or with nothing detected, the stage is the 4 kHz all-pass
// delayed by hopSize + fftSize / 2, bit for bit.
struct TransparencyCase
{
    const char* name;
    float reductionDb;
    bool sibilant;
};
void PrintTo (const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class DeEsserTransparency : public ::testing::TestWithParam<TransparencyCase>
{
};

TEST_P (DeEsserTransparency, OutputIsTheDelayedAllPass)
{
    const auto p = GetParam();
    constexpr double sr = 48000.0;
    const std::vector<Burst> bursts { { 0.15, 0.12 }, { 0.45, 0.12 } };
    const Signal left = p.sibilant ? speech (sr, 0.7, bursts) : voiced (sr, 33600);
    const Signal right = p.sibilant ? speech (sr, 0.7, bursts, 99) : voiced (sr, 33600, 190.0);

    DeEsser de;
    de.prepare (sr, 2);
    de.reductionDb = p.reductionDb;
    std::vector<Signal> chans { left, right };
    std::vector<float> gains;
    run (de, chans, 480, &gains);

    const Signal wantLeft = referenceBands (left, sr, 1280).sum();
    const Signal wantRight = referenceBands (right, sr, 1280).sum();
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (chans[0][i], wantLeft[i]) << "sample " << i;
        ASSERT_EQ (chans[1][i], wantRight[i]) << "sample " << i;
    }
    for (const float g : gains)
        ASSERT_EQ (g, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, DeEsserTransparency,
                          ::testing::Values (TransparencyCase { "NoReductionWithSibilance", 0.0f, true },
                                             TransparencyCase { "NegativeReductionActsAsZero", -6.0f, true },
                                             TransparencyCase { "VoicedOnlyAtFullReduction", 12.0f, false },
                                             TransparencyCase { "VoicedOnlyAtDefaultReduction", 4.5f, false }),
                          [] (const auto& c) { return std::string (c.param.name); });

TEST (DeEsser, MeasuredDelayIsHopPlusHalfFrame)
{
    for (const auto& [sr, delay] : { std::pair { 44100.0, 1280 }, std::pair { 96000.0, 2560 } })
    {
        DeEsser de;
        de.prepare (sr, 1);
        Signal x (static_cast<std::size_t> (delay + 64), 0.0f);
        x[0] = 1.0f;
        const Signal y = runMono (de, x, 512);
        const auto first = std::find_if (y.begin(), y.end(), [] (float v) { return v != 0.0f; });
        EXPECT_EQ (first - y.begin(), delay) << sr;
    }
}

//==============================================================================
// The gain ramp, driven through its public state: over one hop the high band is
// scaled by 1 - depth x clamp (amount, 0, 1), the amount moving linearly.
struct RampCase
{
    float reductionDb, start, endAmount;
};
void PrintTo (const RampCase& c, std::ostream* os)
{
    *os << c.reductionDb << " dB, amount " << c.start << " -> " << c.endAmount;
}

class DeEsserRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (DeEsserRamp, ScalesTheHighBandAlongTheHop)
{
    const auto p = GetParam();
    constexpr double sr = 48000.0;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    Signal x (2048);
    for (auto& v : x)
        v = u (rng);

    DeEsser de;
    de.prepare (sr, 1);
    de.enabled = false; // no detection of its own
    de.reductionDb = p.reductionDb;
    std::vector<Signal> chans { x };
    std::vector<float*> ptr { chans[0].data() };
    de.process (ptr.data(), 1, 1536); // six hops: the next sample starts a hop
    ASSERT_EQ (de.hopCounter, 0);

    const int hop = de.hopSize;
    de.currentAmount = p.start;
    de.amountStep = (p.endAmount - p.start) / static_cast<float> (hop);
    ptr[0] = chans[0].data() + 1536;
    de.process (ptr.data(), 1, hop);

    const Bands ref = referenceBands (x, sr, 1280);
    const double depth = 1.0 - std::pow (10.0, -static_cast<double> (std::max (0.0f, p.reductionDb)) / 20.0);
    for (int j = 0; j < hop; ++j)
    {
        const double amount = static_cast<double> (p.start) + static_cast<double> (p.endAmount - p.start) * (j + 1) / hop;
        const double g = 1.0 - depth * std::clamp (amount, 0.0, 1.0);
        const auto i = static_cast<std::size_t> (1536 + j);
        ASSERT_NEAR (chans[0][i], static_cast<double> (ref.low[i]) + g * static_cast<double> (ref.high[i]), 2e-6) << "sample " << j;
    }

    // Stored unclamped, clamped where used.
    EXPECT_NEAR (de.currentAmount, p.endAmount, 1e-4f);
    const double used = std::clamp (static_cast<double> (p.endAmount), 0.0, 1.0);
    EXPECT_NEAR (de.gainDb, linearToDb (1.0 - depth * used), 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Cases, DeEsserRamp,
                          ::testing::Values (RampCase { 12.0f, 0.0f, 1.0f },  // full: -12.0 dB
                                             RampCase { 4.5f, 0.0f, 1.0f },   // full: -4.5 dB
                                             RampCase { 12.0f, 0.5f, 1.5f },  // beyond 1: held at full
                                             RampCase { 12.0f, 0.2f, -0.4f }, // below 0: no reduction
                                             RampCase { -3.0f, 0.0f, 1.0f })); // negative reduction: none

TEST (DeEsser, FullDetectionReadsTheSetReduction)
{
    for (const auto& [reduction, want] : { std::pair { 12.0f, -12.0f }, std::pair { 4.5f, -4.5f } })
    {
        DeEsser de;
        de.prepare (44100.0, 1);
        de.reductionDb = reduction;
        de.currentAmount = 1.0f;
        float sample = 0.0f;
        float* ptr = &sample;
        de.process (&ptr, 1, 0);
        EXPECT_NEAR (de.gainDb, want, 1e-4f);
    }
}

//==============================================================================
// Speech stand-in: a voiced sound with three sibilant bursts, at two reductions.
class DeEsserSpeech : public ::testing::TestWithParam<float>
{
};

TEST_P (DeEsserSpeech, TurnsTheHighBandDownDuringSibilantsOnly)
{
    const float reduction = GetParam();
    constexpr double sr = 48000.0;
    constexpr int block = 240; // 5 ms
    const std::vector<Burst> bursts { { 0.4, 0.12 }, { 0.9, 0.12 }, { 1.4, 0.12 } };
    const Signal x = speech (sr, 2.2, bursts);

    DeEsser de;
    de.prepare (sr, 1);
    de.reductionDb = reduction;
    std::vector<float> gains;
    const Signal y = runMono (de, x, block, &gains);
    const Bands ref = referenceBands (x, sr, 1280);

    const auto blockAt = [&] (double seconds) { return static_cast<std::size_t> (seconds * sr / block); };

    // Voiced sound alone: untouched until the first burst arrives.
    for (std::size_t b = 0; b < blockAt (0.4); ++b)
        ASSERT_EQ (gains[b], 0.0f) << "block " << b;

    // Each burst is detected within 30 ms of its start and drives the gain to the full reduction.
    for (const auto& burst : bursts)
    {
        const auto from = blockAt (burst.start), to = blockAt (burst.start + burst.length);
        const auto onset = blockAt (burst.start + 0.03);
        EXPECT_LT (*std::min_element (gains.begin() + static_cast<std::ptrdiff_t> (from),
                                      gains.begin() + static_cast<std::ptrdiff_t> (onset)),
                   -0.5f * reduction)
            << "burst at " << burst.start;
        EXPECT_NEAR (*std::min_element (gains.begin() + static_cast<std::ptrdiff_t> (from),
                                        gains.begin() + static_cast<std::ptrdiff_t> (to)),
                     -reduction, 0.01f)
            << "burst at " << burst.start;
    }

    // Between bursts, once a burst has left the frame, the voiced sound alone
    // triggers nothing: the gain only rises.
    for (std::size_t k = 0; k + 1 < bursts.size(); ++k)
        for (auto b = blockAt (bursts[k].start + bursts[k].length + 0.05); b < blockAt (bursts[k + 1].start); ++b)
            ASSERT_GE (gains[b], gains[b - 1]) << "block " << b;

    // Where the gain stayed at the full reduction for a whole block, the output is
    // the low band plus the high band scaled by 10^(-reduction / 20).
    const double want = std::pow (10.0, -static_cast<double> (reduction) / 20.0);
    int fullBlocks = 0;
    for (std::size_t b = 1; b < gains.size(); ++b)
    {
        if (gains[b - 1] > -reduction + 0.001f || gains[b] > -reduction + 0.001f)
            continue;
        ++fullBlocks;
        double num = 0.0, den = 0.0, err = 0.0;
        for (std::size_t i = b * block; i < (b + 1) * block; ++i)
        {
            const auto high = static_cast<double> (ref.high[i]);
            num += static_cast<double> (y[i] - ref.low[i]) * high;
            den += high * high;
        }
        const double g = num / den;
        for (std::size_t i = b * block; i < (b + 1) * block; ++i)
            err = std::max (err, std::abs (static_cast<double> (y[i] - ref.low[i]) - g * static_cast<double> (ref.high[i])));
        EXPECT_NEAR (g, want, 2e-4) << "block " << b;
        EXPECT_LT (err, 1e-4) << "block " << b;
    }
    EXPECT_GT (fullBlocks, 10);

    // After the last burst the reduction releases.
    EXPECT_GT (gains[blockAt (1.52 + 0.45)], -0.01f);
    EXPECT_GT (gains.back(), -0.001f);
}

INSTANTIATE_TEST_SUITE_P (Reductions, DeEsserSpeech, ::testing::Values (4.5f, 12.0f));

//==============================================================================
TEST (DeEsser, SilenceKeepsTheGateClosedAndTheThresholdsStill)
{
    constexpr double sr = 48000.0;
    DeEsser de;
    de.prepare (sr, 1);
    de.reductionDb = 12.0f;

    // From reset: nothing moves.
    Signal y = runMono (de, Signal (24000, 0.0f), 512);
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (de.ratioThreshold, 0.525f);
    EXPECT_EQ (de.centroidThreshold, 6750.0f);
    EXPECT_EQ (de.zcrThreshold, 0.26f);
    EXPECT_EQ (de.fluxThreshold, 0.45f);
    EXPECT_EQ (de.detection, 0.0f);
    EXPECT_EQ (de.gainDb, 0.0f);

    // After speech has moved them, silence holds them where they are once the
    // last sound has left the frame.
    runMono (de, speech (sr, 0.5, { { 0.2, 0.1 }, { 0.38, 0.1 } }), 512);
    ASSERT_NE (de.ratioThreshold, 0.525f);
    runMono (de, Signal (static_cast<std::size_t> (de.fftSize), 0.0f), 512);
    const float held[] = { de.ratioThreshold, de.centroidThreshold, de.zcrThreshold, de.fluxThreshold };
    runMono (de, Signal (48000, 0.0f), 512);
    EXPECT_EQ (de.ratioThreshold, held[0]);
    EXPECT_EQ (de.centroidThreshold, held[1]);
    EXPECT_EQ (de.zcrThreshold, held[2]);
    EXPECT_EQ (de.fluxThreshold, held[3]);
    EXPECT_LT (de.detection, 1e-3f);
}

TEST (DeEsser, FrameAtExactlyMinus50DbIsGatedIn)
{
    // A frame of +-r, three samples each way (8 kHz at 48 kHz): its RMS is r
    // exactly, so the level is 20 log10 (r + 1e-10) in single precision. Find the
    // smallest r at which that reads exactly -50 dB.
    const auto levelOf = [] (float r) { return 20.0f * std::log10 (r + 1e-10f); };
    float r = static_cast<float> (std::pow (10.0, -2.5));
    ASSERT_EQ (levelOf (r), -50.0f);
    while (levelOf (std::nextafter (r, 0.0f)) == -50.0f)
        r = std::nextafter (r, 0.0f);
    const float below = std::nextafter (r, 0.0f);
    ASSERT_LT (levelOf (below), -50.0f);

    for (const auto& [amp, gatedIn] : { std::pair { r, true }, std::pair { below, false } })
    {
        DeEsser de;
        de.prepare (48000.0, 1);
        Signal f (2048);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = (i % 6) < 3 ? amp : -amp;
        loadFrame (de, f);
        de.analyseFrame();

        if (gatedIn)
        {
            EXPECT_NE (de.ratioThreshold, 0.525f);
            EXPECT_NE (de.zcrThreshold, 0.26f);
            EXPECT_FLOAT_EQ (de.detection, 1.0f - de.attackCoeff); // decided 1
        }
        else
        {
            EXPECT_EQ (de.ratioThreshold, 0.525f);
            EXPECT_EQ (de.centroidThreshold, 6750.0f);
            EXPECT_EQ (de.zcrThreshold, 0.26f);
            EXPECT_EQ (de.fluxThreshold, 0.45f);
            EXPECT_EQ (de.detection, 0.0f);
        }
    }
}

//==============================================================================
// The decision rule, one frame at a time. The thresholds are pushed far down
// (or far up) so that each comparison is with the lower end of its clamp: ratio
// 0.3, zero crossings 0.12, relative flux 0.2, centroid 4500 Hz (or the upper
// end: 0.75, 0.4, 0.7, 9000 Hz). The frames are chosen so that each feature is
// clearly on one side, which an independent measurement confirms. A frame can
// follow a copy of itself at another level: after a louder copy no band bin
// rises and its flux is 0; after a copy at 0.55 its relative flux is 0.45/0.55.
// The frames sit in the history ring off its start, so that they are only seen
// whole when it is read oldest sample first.
struct DecisionCase
{
    const char* name;
    Signal (*make)();
    float priorLevel; // 0: no frame before; else the level of the copy analysed before
    bool enabled, upperClamp;
    bool ratioAbove, zcrAbove, centroidAbove;
    bool decides;
};
void PrintTo (const DecisionCase& c, std::ostream* os) { *os << c.name; }

constexpr double decisionRate = 48000.0;

class DeEsserDecision : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P (DeEsserDecision, FollowsTheRule)
{
    const auto p = GetParam();
    const Signal f = p.make();

    const double ratioLimit = p.upperClamp ? 0.75 : 0.3;
    const double zcrLimit = p.upperClamp ? 0.4 : 0.12;
    const double centroidLimit = p.upperClamp ? 9000.0 : 4500.0;
    const Features m = measure (f, decisionRate);
    EXPECT_EQ (m.ratio > ratioLimit, p.ratioAbove) << m.ratio;
    EXPECT_EQ (m.zcr > zcrLimit, p.zcrAbove) << m.zcr;
    EXPECT_EQ (m.centroid > centroidLimit, p.centroidAbove) << m.centroid;
    EXPECT_GT (std::abs (m.ratio - ratioLimit), 0.04);
    EXPECT_GT (std::abs (m.zcr - zcrLimit), 0.03);
    EXPECT_GT (std::abs (m.centroid - centroidLimit), 150.0);

    DeEsser de;
    de.prepare (decisionRate, 1);
    if (p.priorLevel != 0.0f)
    {
        Signal copy = f;
        for (auto& v : copy)
            v *= p.priorLevel;
        loadFrame (de, copy, 777);
        de.enabled = false;
        de.analyseFrame();
        ASSERT_EQ (de.detection, 0.0f);
    }
    loadFrame (de, f, 777);
    de.enabled = p.enabled;
    setThresholds (de, p.upperClamp ? 1.0e6f : -1.0e6f);
    de.analyseFrame();
    EXPECT_EQ (de.detection, p.decides ? 1.0f - de.attackCoeff : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Frames, DeEsserDecision,
    ::testing::Values (
        // Little 4-12 kHz energy, everything else high: 1 kHz and 16 kHz tones with a weak 6 kHz one.
        DecisionCase { "RatioFailsOthersPass",
                       [] { return tone (decisionRate, 2048, 1000.0, 0.5) + tone (decisionRate, 2048, 16000.0, 0.5)
                                   + tone (decisionRate, 2048, 6000.0, 0.15); },
                       0.0f, true, false, false, true, true, false },
        // A short 4.3 kHz burst, after a louder copy: only the band share is high.
        DecisionCase { "RatioOnly", [] { return toneBurst (decisionRate, 2048, 4300.0, 400, 0.5); },
                       2.0f, true, false, true, false, false, false },
        // A short 6 kHz burst, after a louder copy: band share and centroid.
        DecisionCase { "RatioAndCentroid", [] { return toneBurst (decisionRate, 2048, 6000.0, 400, 0.5); },
                       2.0f, true, false, true, false, true, true },
        // A steady 4.3 kHz tone, after a louder copy: band share and zero crossings.
        DecisionCase { "RatioAndZeroCrossings", [] { return tone (decisionRate, 2048, 4300.0, 0.5); },
                       2.0f, true, false, true, true, false, true },
        // A short 4.3 kHz burst with no frame before: band share and flux.
        DecisionCase { "RatioAndFlux", [] { return toneBurst (decisionRate, 2048, 4300.0, 400, 0.5); },
                       0.0f, true, false, true, false, false, true },
        // A weak 500 Hz tone under a very short 6 kHz burst: the centroid is above
        // 4500 Hz by the magnitudes (by the energies it would be below).
        DecisionCase { "CentroidFromMagnitudes",
                       [] { return tone (decisionRate, 2048, 500.0, 0.12) + toneBurst (decisionRate, 2048, 6000.0, 200, 0.5); },
                       2.0f, true, false, true, false, true, true },
        DecisionCase { "StageOff", [] { return toneBurst (decisionRate, 2048, 6000.0, 400, 0.5); },
                       0.0f, false, false, true, false, true, false },
        // The sibilant burst 60 dB down: below the gate.
        DecisionCase { "GateClosed", [] { return toneBurst (decisionRate, 2048, 6000.0, 400, 0.0005); },
                       0.0f, true, false, true, false, true, false },
        // Against the upper ends of the clamps: a band share of about 0.6 fails,
        DecisionCase { "UpperClampRatioFails",
                       [] { return tone (decisionRate, 2048, 300.0, 0.3) + tone (decisionRate, 2048, 6000.0, 0.35); },
                       0.0f, true, true, false, false, false, false },
        // a steady 6 kHz tone passes the ratio but nothing else,
        DecisionCase { "UpperClampRatioOnly", [] { return tone (decisionRate, 2048, 6000.0, 0.5); },
                       2.0f, true, true, true, false, false, false },
        // while a 0.8 band share with 11 kHz zero crossings passes.
        DecisionCase { "UpperClampRatioAndZeroCrossings",
                       [] { return tone (decisionRate, 2048, 11000.0, 0.5) + tone (decisionRate, 2048, 300.0, 0.25); },
                       2.0f, true, true, true, true, false, true },
        // A steady 6 kHz tone after its copy at 0.55: band share and flux.
        DecisionCase { "UpperClampRatioAndFlux", [] { return tone (decisionRate, 2048, 6000.0, 0.5); },
                       0.55f, true, true, true, false, false, true }),
    [] (const auto& c) { return std::string (c.param.name); });

TEST (DeEsser, DetectionAttacksAndReleasesPerFrame)
{
    DeEsser de;
    de.prepare (44100.0, 1);
    const Signal sibilant = toneBurst (44100.0, 2048, 6000.0, 400, 0.5);

    loadFrame (de, sibilant);
    de.analyseFrame();
    EXPECT_NEAR (de.detection, 0.9451f, 1e-4f);
    EXPECT_FLOAT_EQ (de.amountStep, de.detection / 256.0f); // reached over the next hop

    // Frames that decide 0 (the stage switched off, then silence) release it
    // smoothly, to 0.9078 of its value per frame.
    for (int k = 0; k < 4; ++k)
    {
        de.enabled = k >= 2;
        if (k == 2)
            std::fill (de.analysisRing.begin(), de.analysisRing.end(), 0.0f);
        const float before = de.detection;
        de.analyseFrame();
        EXPECT_NEAR (de.detection / before, 0.9078f, 1e-4f) << "frame " << k;
    }
}

TEST (DeEsser, FluxIsTrackedOnEveryFrameGatedOrNot)
{
    DeEsser de;
    de.prepare (48000.0, 1);
    loadFrame (de, toneBurst (48000.0, 2048, 6000.0, 400, 0.5));
    de.analyseFrame();
    const float peak = de.fluxPeak;
    ASSERT_GT (peak, 0.0f);

    // Silent frames: the gate is closed, yet the peak decays and the band
    // magnitudes are taken over.
    std::fill (de.analysisRing.begin(), de.analysisRing.end(), 0.0f);
    de.analyseFrame();
    de.analyseFrame();
    EXPECT_FLOAT_EQ (de.fluxPeak, peak * de.fluxPeakDecay * de.fluxPeakDecay);
    EXPECT_TRUE (std::all_of (de.prevBandMagnitudes.begin(), de.prevBandMagnitudes.end(),
                              [] (float m) { return m == 0.0f; }));
}

//==============================================================================
// reset returns a used stage to the state of a freshly prepared one, keeping its
// settings; preparing again at another rate is the same as preparing a new stage.
TEST (DeEsser, ResetAndPrepareAgainStartAfresh)
{
    const std::vector<Burst> bursts { { 0.05, 0.1 }, { 0.25, 0.1 } };
    const auto render = [&] (DeEsser& de, double sr, double seconds = 0.4)
    {
        std::vector<Signal> chans { speech (sr, seconds, bursts), speech (sr, seconds, bursts, 8) };
        run (de, chans, 500);
        return chans;
    };
    const auto configure = [] (DeEsser& de)
    {
        de.reductionDb = 9.0f;
        de.sensitivity = 0.7f;
    };

    DeEsser fresh48, fresh96, used;
    fresh48.prepare (48000.0, 2);
    fresh96.prepare (96000.0, 2);
    used.prepare (48000.0, 2);
    for (auto* de : { &fresh48, &fresh96, &used })
        configure (*de);

    render (used, 48000.0, 0.3); // stopped inside the second burst
    ASSERT_LT (used.gainDb, -8.0f);
    used.reset();
    EXPECT_EQ (used.gainDb, 0.0f);
    EXPECT_EQ (used.prevBandMagnitudes, std::vector<float> (used.prevBandMagnitudes.size(), 0.0f));
    EXPECT_EQ (used.reductionDb, 9.0f);
    EXPECT_EQ (used.sensitivity, 0.7f);
    EXPECT_EQ (render (used, 48000.0), render (fresh48, 48000.0));

    used.prepare (96000.0, 2);
    EXPECT_EQ (render (used, 96000.0), render (fresh96, 96000.0));
}

//==============================================================================
TEST (DeEsser, ThirdChannelIsNeitherReadNorWritten)
{
    constexpr double sr = 48000.0;
    const Signal a = voiced (sr, 24000), b = voiced (sr, 24000, 210.0);
    const Signal loudHiss = bandNoise (sr, 24000, 5000.0, 10000.0, 0.5, 11);

    DeEsser three, two;
    three.prepare (sr, 2);
    two.prepare (sr, 2);
    three.reductionDb = two.reductionDb = 12.0f;

    std::vector<Signal> chans3 { a, b, loudHiss };
    std::vector<Signal> chans2 { a, b };
    run (three, chans3, 512);
    run (two, chans2, 512);

    EXPECT_EQ (chans3[0], chans2[0]);
    EXPECT_EQ (chans3[1], chans2[1]);
    EXPECT_EQ (chans3[2], loudHiss);
    EXPECT_EQ (three.gainDb, 0.0f); // the hiss would have been detected had it been mixed in
    EXPECT_NE (chans3[0], a);        // the first two were processed (delayed)
}

TEST (DeEsser, SibilanceOnEitherChannelTurnsDownBoth)
{
    constexpr double sr = 48000.0;
    const Signal calm = voiced (sr, 24000);
    const Signal hissy = speech (sr, 0.5, { { 0.15, 0.2 } });
    for (const int loud : { 0, 1 })
    {
        DeEsser de;
        de.prepare (sr, 2);
        de.reductionDb = 12.0f;
        std::vector<Signal> chans { loud == 0 ? hissy : calm, loud == 0 ? calm : hissy };
        run (de, chans, 512);

        const auto quiet = static_cast<std::size_t> (1 - loud);
        EXPECT_NE (chans[quiet], referenceBands (calm, sr, 1280).sum()) << "sibilance on channel " << loud;
    }
}

// Two stages that have processed the same sibilant input, one of which then gets
// a call that should change nothing but (at most) gainDb.
class DeEsserTwins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto* de : { &subject, &twin })
        {
            de->prepare (sr, 2);
            de->reductionDb = 12.0f;
        }
        std::vector<Signal> c1 { lead, lead }, c2 { lead, lead };
        run (subject, c1, 512);
        run (twin, c2, 512);
        ASSERT_LT (subject.gainDb, -1.0f);
    }

    // Both continue on the same input; their outputs must agree bit for bit.
    void expectSameFuture()
    {
        const Signal tail = speech (sr, 0.4, { { 0.1, 0.1 } }, 5);
        std::vector<Signal> c1 { tail, tail }, c2 { tail, tail };
        run (subject, c1, 512);
        run (twin, c2, 512);
        EXPECT_EQ (c1, c2);
        EXPECT_EQ (subject.gainDb, twin.gainDb);
    }

    static constexpr double sr = 48000.0;
    const Signal lead = speech (sr, 0.3, { { 0.1, 0.2 } });
    DeEsser subject, twin;
};

TEST_F (DeEsserTwins, NoChannelChangesNothing)
{
    const float gainBefore = subject.gainDb;
    subject.reductionDb = 3.0f; // would change gainDb if it were recomputed
    Signal l (512, 0.25f), r (512, -0.25f);
    float* ptrs[] = { l.data(), r.data() };
    subject.process (ptrs, 0, 512);
    subject.process (ptrs, -1, 512);
    EXPECT_EQ (subject.gainDb, gainBefore);
    EXPECT_EQ (l, Signal (512, 0.25f));
    EXPECT_EQ (r, Signal (512, -0.25f));
    subject.reductionDb = 12.0f;
    expectSameFuture();
}

TEST_F (DeEsserTwins, NoSampleRefreshesOnlyTheGain)
{
    Signal l (8, 0.25f), r (8, -0.25f);
    float* ptrs[] = { l.data(), r.data() };
    for (const int numSamples : { 0, -5 })
    {
        subject.reductionDb = 4.5f;
        subject.process (ptrs, 2, numSamples);
        const double depth = 1.0 - std::pow (10.0, -4.5 / 20.0);
        const double amount = std::clamp (static_cast<double> (subject.currentAmount), 0.0, 1.0);
        EXPECT_NEAR (subject.gainDb, linearToDb (1.0 - depth * amount), 1e-4);
        EXPECT_LT (subject.gainDb, -1.0f);
        EXPECT_EQ (l, Signal (8, 0.25f));
        EXPECT_EQ (r, Signal (8, -0.25f));
    }
    subject.reductionDb = 12.0f;
    expectSameFuture();
}

//==============================================================================
TEST (DeEsser, OutputDoesNotDependOnTheBlockSize)
{
    constexpr double sr = 48000.0;
    const std::vector<Burst> bursts { { 0.1, 0.1 }, { 0.35, 0.08 } };
    const Signal left = speech (sr, 0.55, bursts), right = speech (sr, 0.55, bursts, 21);

    const auto render = [&] (int block)
    {
        DeEsser de;
        de.prepare (sr, 2);
        de.reductionDb = 12.0f;
        de.sensitivity = 0.8f;
        std::vector<Signal> chans { left, right };
        run (de, chans, block);
        chans.push_back ({ de.gainDb, de.detection, de.currentAmount });
        return chans;
    };

    const auto whole = render (static_cast<int> (left.size()));
    ASSERT_NE (whole[0], referenceBands (left, sr, 1280).sum()); // something was turned down
    for (const int block : { 1, 37, 256, 512, 4096 })
        EXPECT_EQ (render (block), whole) << "block " << block;
}

TEST (DeEsser, ProcessAndResetDoNotAllocate)
{
    constexpr double sr = 48000.0;
    const Signal x = speech (sr, 0.5, { { 0.1, 0.1 }, { 0.3, 0.1 } });
    std::vector<Signal> chans { x, x, x };
    std::vector<float*> ptrs { chans[0].data(), chans[1].data(), chans[2].data() };

    DeEsser de;
    de.prepare (sr, 2);
    de.reductionDb = 12.0f;

    larimotest::AllocationGuard guard;
    const int n = static_cast<int> (x.size());
    for (int start = 0; start + 512 <= n; start += 512)
    {
        for (std::size_t c = 0; c < 3; ++c)
            ptrs[c] = chans[c].data() + start;
        de.process (ptrs.data(), 3, 512);
    }
    de.process (ptrs.data(), 2, 0);
    de.reset();
    de.process (ptrs.data(), 1, 512);
    EXPECT_EQ (guard.count(), 0u);
}

//==============================================================================
TEST (DeEsser, SampleRatesBelow8kHzLeaveTheBandEmpty)
{
    for (const double sr : { 4000.0, 7000.0, 7999.0 })
    {
        DeEsser de;
        de.prepare (sr, 1);
        EXPECT_GT (de.bandLowBin, de.bandHighBin) << sr;
        EXPECT_EQ (de.prevBandMagnitudes.size(), 1u) << sr;

        // Loud, dense noise in every frame: nothing is ever detected.
        de.reductionDb = 12.0f;
        de.sensitivity = 1.0f;
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> u (-0.8f, 0.8f);
        Signal x (static_cast<std::size_t> (sr));
        for (auto& v : x)
            v = u (rng);
        std::vector<float> gains;
        runMono (de, x, 256, &gains);
        EXPECT_EQ (de.detection, 0.0f) << sr;
        EXPECT_TRUE (std::all_of (gains.begin(), gains.end(), [] (float g) { return g == 0.0f; })) << sr;
        EXPECT_TRUE (std::isfinite (de.ratioThreshold) && std::isfinite (de.fluxThreshold)) << sr;
    }

    // At exactly 8 kHz the band is the single bin at half the sample rate, and
    // a tone there is detected.
    DeEsser de;
    de.prepare (8000.0, 1);
    EXPECT_EQ (de.bandLowBin, 1024);
    EXPECT_EQ (de.bandHighBin, 1024);
    EXPECT_EQ (de.prevBandMagnitudes.size(), 1u);
    Signal nyquist (2048);
    for (std::size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = i % 2 == 0 ? 0.3f : -0.3f;
    loadFrame (de, nyquist);
    de.analyseFrame();
    EXPECT_GT (de.detection, 0.0f);
}
