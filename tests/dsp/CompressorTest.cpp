#include "dsp/Compressor.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

using namespace larimozx;

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr double pi = 3.14159265358979323846;

// Runs the whole of `chans` through the stage in calls of `block` samples.
void runInBlocks (Compressor& comp, Channels& chans, int block)
{
    const int total = static_cast<int> (chans[0].size());
    std::vector<float*> ptrs (chans.size());
    for (int start = 0; start < total; start += block)
    {
        for (std::size_t c = 0; c < chans.size(); ++c)
            ptrs[c] = chans[c].data() + start;
        comp.process (ptrs.data(), static_cast<int> (chans.size()), std::min (block, total - start));
    }
}

void runMono (Compressor& comp, std::vector<float>& x, int block = 512)
{
    float* p = x.data();
    for (int start = 0; start < static_cast<int> (x.size()); start += block)
    {
        float* ptr = p + start;
        comp.process (&ptr, 1, std::min (block, static_cast<int> (x.size()) - start));
    }
}

// Uniform noise in [-amp, amp].
std::vector<float> noise (int n, float amp, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amp, amp);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Noise bursts with a varying envelope and silent gaps: loud, soft, gated and
// silent stretches, so that attack, release, trackers and gate all take part.
Channels burstyStereo (int n, double rate, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Channels ch (2, std::vector<float> (static_cast<std::size_t> (n)));
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double env = std::max (0.0, std::sin (2.0 * pi * 1.3 * t)) * (0.05 + 0.6 * (0.5 + 0.5 * std::sin (2.0 * pi * 0.21 * t)));
        const auto e = static_cast<float> (env);
        ch[0][static_cast<std::size_t> (i)] = e * dist (rng);
        ch[1][static_cast<std::size_t> (i)] = 0.7f * e * dist (rng);
    }
    return ch;
}

// The static curve with a 6 dB knee, written out independently.
double expectedGainDb (double over, double ratio)
{
    const double s = 1.0 / ratio - 1.0;
    if (over <= -3.0)
        return 0.0;
    if (over <= 3.0)
        return (over + 3.0) * (over + 3.0) * s / 12.0;
    return over * s;
}

// Everything process may change, for "nothing changed" checks.
struct Snapshot
{
    explicit Snapshot (const Compressor& c)
        : ring (c.levelRing), sum (c.levelSum), writePos (c.writePos), exactCounter (c.exactSumCounter),
          low (c.lowDb), mid (c.midDb), high (c.highDb), trackerCounter (c.trackerCounter),
          threshold (c.thresholdDb), ratio (c.ratio), gain (c.gainDb),
          line0 (c.lookahead[0].buffer), line1 (c.lookahead[1].buffer),
          linePos0 (c.lookahead[0].writePos), linePos1 (c.lookahead[1].writePos)
    {
    }

    bool operator== (const Snapshot& o) const
    {
        return ring == o.ring && sum == o.sum && writePos == o.writePos && exactCounter == o.exactCounter
            && low == o.low && mid == o.mid && high == o.high && trackerCounter == o.trackerCounter
            && threshold == o.threshold && ratio == o.ratio && gain == o.gain && line0 == o.line0
            && line1 == o.line1 && linePos0 == o.linePos0 && linePos1 == o.linePos1;
    }

    std::vector<double> ring;
    double sum;
    int writePos, exactCounter;
    float low, mid, high;
    int trackerCounter;
    float threshold, ratio, gain;
    std::vector<float> line0, line1;
    int linePos0, linePos1;
};
} // namespace

// ---------------------------------------------------------------------------
// Window, look-ahead and the delay through the stage

struct RateCase
{
    double rate;
    int window;
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.rate << " Hz";
}

class CompressorRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (CompressorRate, WindowLookaheadAndImpulseDelay)
{
    const auto [rate, window] = GetParam();
    Compressor comp;
    comp.prepare (rate, 2);

    EXPECT_EQ (comp.rmsWindow, window);
    EXPECT_EQ (comp.levelRing.size(), static_cast<std::size_t> (window));
    EXPECT_EQ (comp.lookahead[0].delay, window / 2);
    EXPECT_EQ (comp.lookahead[1].delay, window / 2);

    // A unit impulse in silence comes out exactly window/2 samples later,
    // unscaled (its level stays below the knee), and nothing else comes out.
    Channels ch (2, std::vector<float> (static_cast<std::size_t> (2 * window), 0.0f));
    ch[0][0] = 1.0f;
    ch[1][0] = -0.25f;
    runInBlocks (comp, ch, 100);

    const auto at = static_cast<std::size_t> (window / 2);
    for (std::size_t i = 0; i < ch[0].size(); ++i)
    {
        EXPECT_EQ (ch[0][i], i == at ? 1.0f : 0.0f) << "sample " << i;
        EXPECT_EQ (ch[1][i], i == at ? -0.25f : 0.0f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, CompressorRate,
                          ::testing::Values (RateCase { 44100.0, 882 }, RateCase { 48000.0, 960 },
                                             RateCase { 96000.0, 1920 }));

TEST (Compressor, TinyAndInvalidSampleRatesGiveAUsableStage)
{
    struct Case
    {
        double rate;
        int window;
    };
    const Case cases[] = { { 0.0, 1 },       { 10.0, 1 },  { 49.9, 1 },
                           { 100.0, 2 },     { -48000.0, 1 },
                           { std::numeric_limits<double>::quiet_NaN(), 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Compressor comp;
        comp.prepare (c.rate, 2);
        EXPECT_EQ (comp.rmsWindow, c.window);
        EXPECT_EQ (comp.lookahead[0].delay, c.window / 2);
        EXPECT_GE (comp.attackCoeff, 0.0f);
        EXPECT_LT (comp.attackCoeff, 1.0f);
        EXPECT_GE (comp.releaseCoeff, 0.0f);
        EXPECT_LT (comp.releaseCoeff, 1.0f);

        Channels ch { noise (2000, 0.8f, 3), noise (2000, 0.8f, 4) };
        runInBlocks (comp, ch, 64);
        for (const auto& chan : ch)
            for (float v : chan)
                ASSERT_TRUE (std::isfinite (v));
        EXPECT_TRUE (std::isfinite (comp.gainDb));
        EXPECT_LE (comp.gainDb, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Threshold, ratio and the gain computer

TEST (Compressor, ThresholdAndRatioAfterResetFollowAmountClamped)
{
    struct Case
    {
        float amount, threshold, ratio;
    };
    const Case cases[] = { { 0.0f, -24.0f, 2.5f },  { 0.7f, -25.68f, 3.55f }, { 1.0f, -26.4f, 4.0f },
                           { -0.5f, -24.0f, 2.5f }, { 1.5f, -26.4f, 4.0f },
                           { std::numeric_limits<float>::quiet_NaN(), -24.0f, 2.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        Compressor comp;
        comp.amount = c.amount;
        comp.prepare (48000.0, 2);
        EXPECT_EQ (comp.lowDb, -36.0f);
        EXPECT_EQ (comp.midDb, -24.0f);
        EXPECT_EQ (comp.highDb, -16.0f);
        EXPECT_NEAR (comp.thresholdDb, c.threshold, 1e-5);
        EXPECT_NEAR (comp.ratio, c.ratio, 1e-6);
        // The stored setting is left as it was written.
        if (std::isnan (c.amount))
            EXPECT_TRUE (std::isnan (comp.amount));
        else
            EXPECT_EQ (comp.amount, c.amount);
    }
}

TEST (Compressor, GainComputerWithSixDbKnee)
{
    const float s = 1.0f / 4.0f - 1.0f; // ratio 4
    struct Case
    {
        float over, gain;
    };
    const Case cases[] = { { -20.0f, 0.0f }, { -3.0f, 0.0f },    { 0.0f, -0.5625f },
                           { 3.0f, -2.25f }, { 10.0f, -7.5f },   { 30.0f, -22.5f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Compressor::computeGainDb (c.over, s), c.gain) << "over " << c.over;

    // The curve is continuous (no step at either knee edge) and never rises,
    // for every ratio the stage can have.
    for (float ratio : { 1.5f, 2.5f, 4.0f })
    {
        const float slope = 1.0f / ratio - 1.0f;
        float previous = Compressor::computeGainDb (-10.0f, slope);
        for (int k = 1; k <= 4000; ++k)
        {
            const float over = -10.0f + 0.005f * static_cast<float> (k);
            const float g = Compressor::computeGainDb (over, slope);
            EXPECT_LE (g, previous + 1e-6f);
            EXPECT_LT (previous - g, 0.006f) << "jump at over " << over;
            EXPECT_NEAR (g, expectedGainDb (over, ratio), 1e-4);
            previous = g;
        }
    }
}

// ---------------------------------------------------------------------------
// Steady state against the formula

struct SteadyCase
{
    float amount;
    double levelDb; // RMS level of the per-sample peak
    double ratio;
};

void PrintTo (const SteadyCase& c, std::ostream* os)
{
    *os << "amount " << c.amount << ", level " << c.levelDb << " dB";
}

class CompressorSteady : public ::testing::TestWithParam<SteadyCase>
{
};

// The trackers are placed low (threshold -70 dB) and the sine stays below the
// -50 dB gate, so threshold and ratio hold still and the smoothed gain must
// settle on the static curve.
TEST_P (CompressorSteady, SineSettlesToTheCurvesGain)
{
    const auto [amount, levelDb, ratio] = GetParam();
    const double rate = 48000.0;
    Compressor comp;
    comp.amount = amount;
    comp.prepare (rate, 2);
    comp.lowDb = -90.0f;
    comp.midDb = -70.0f;
    comp.highDb = -70.0f;

    // 1 kHz: exactly 20 periods per 960-sample window, so the level is constant.
    // Channel 1 carries the louder, inverted copy: the detector takes the
    // larger magnitude of the two.
    const int n = 24000;
    const double amp = std::sqrt (2.0) * std::pow (10.0, levelDb / 20.0);
    Channels ch (2, std::vector<float> (static_cast<std::size_t> (n)));
    for (int i = 0; i < n; ++i)
    {
        const double v = amp * std::sin (2.0 * pi * 1000.0 * i / rate);
        ch[0][static_cast<std::size_t> (i)] = static_cast<float> (0.5 * v);
        ch[1][static_cast<std::size_t> (i)] = static_cast<float> (-v);
    }
    const Channels in = ch;
    runInBlocks (comp, ch, 480);

    EXPECT_EQ (comp.lowDb, -90.0f);
    EXPECT_EQ (comp.midDb, -70.0f);
    EXPECT_EQ (comp.highDb, -70.0f);
    EXPECT_NEAR (comp.thresholdDb, -70.0, 1e-6);
    EXPECT_NEAR (comp.ratio, ratio, 1e-6);
    EXPECT_NEAR (comp.getLevelDb(), levelDb, 1e-3);

    const double want = expectedGainDb (levelDb + 70.0, ratio);
    EXPECT_NEAR (comp.gainDb, want, 1e-3);

    // The last stretch of output is the input of half a window earlier, times that gain.
    const double lin = std::pow (10.0, want / 20.0);
    const int d = comp.rmsWindow / 2;
    for (int i = n - 2000; i < n; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_NEAR (ch[c][static_cast<std::size_t> (i)], lin * static_cast<double> (in[c][static_cast<std::size_t> (i - d)]), 2e-4 * amp)
                << "channel " << c << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Levels, CompressorSteady,
                          ::testing::Values (SteadyCase { 1.0f, -75.0, 4.0 },  // below the knee
                                             SteadyCase { 1.0f, -70.0, 4.0 },  // knee centre
                                             SteadyCase { 1.0f, -67.0, 4.0 },  // upper knee edge
                                             SteadyCase { 1.0f, -60.0, 4.0 },  // straight line
                                             SteadyCase { 0.0f, -55.0, 2.5 })); // gentler ratio

TEST (Compressor, TrackersMoveOneQuantileStepPerUpdate)
{
    // A loud sine: once the window has filled, the level lies above every
    // tracker and each of them climbs by exactly its up step per 32 samples.
    const double rate = 48000.0;
    Compressor comp;
    comp.prepare (rate, 1);
    std::vector<float> x (32);
    const float up[] = { 0.0005f, 0.0025f, 0.0045f };
    const float down[] = { 0.0045f, 0.0025f, 0.0005f };

    const int updates = 1500; // one second
    for (int u = 0; u < updates; ++u)
    {
        for (int i = 0; i < 32; ++i)
            x[static_cast<std::size_t> (i)] = static_cast<float> (0.8 * std::sin (2.0 * pi * 1000.0 * (u * 32 + i) / rate));

        const float before[] = { comp.lowDb, comp.midDb, comp.highDb };
        runMono (comp, x);
        const float after[] = { comp.lowDb, comp.midDb, comp.highDb };

        for (int t = 0; t < 3; ++t)
        {
            const float delta = after[t] - before[t];
            const bool isUp = std::abs (delta - up[t]) < 4e-6f;
            const bool isDown = std::abs (delta + down[t]) < 4e-6f;
            ASSERT_TRUE (isUp || isDown) << "tracker " << t << " update " << u << " moved " << delta;
            if (u * 32 >= comp.rmsWindow)
            {
                ASSERT_TRUE (isUp) << "tracker " << t << " update " << u;
            }
        }
    }
    EXPECT_LE (comp.highDb, -16.0f + 0.0045f * updates + 1e-3f);
    EXPECT_GT (comp.highDb, -16.0f + 0.0045f * (updates - 40));
}

// ---------------------------------------------------------------------------
// The level detector

class CompressorDrift : public ::testing::TestWithParam<float>
{
};

// Loud noise followed by very quiet material: the running sum alone keeps a
// residue of the loud part far above the quiet level; the periodic exact
// re-summation removes it.
TEST_P (CompressorDrift, LevelMatchesTheExactWindowedRmsAfterResummation)
{
    const float quietAmp = GetParam();
    const double rate = 44100.0;
    Compressor comp;
    comp.prepare (rate, 1);
    const int window = comp.rmsWindow;
    const int period = 200 * window;

    // Three seconds of full-scale noise, then quiet noise past the re-summation.
    const int total = period + 300;
    const int loudLength = 3 * 44100;
    std::vector<float> x = noise (total, 1.0f, 7);
    const auto quiet = noise (total, 1.0f, 8);
    for (int i = loudLength; i < total; ++i)
        x[static_cast<std::size_t> (i)] = quietAmp * quiet[static_cast<std::size_t> (i)];
    const std::vector<float> in = x;

    auto exactLevelDb = [&] (int end) {
        long double sum = 0;
        for (int i = end - window; i < end; ++i)
            sum += static_cast<long double> (in[static_cast<std::size_t> (i)]) * in[static_cast<std::size_t> (i)];
        const auto r = static_cast<float> (std::sqrt (static_cast<double> (sum) / window));
        return 20.0f * std::log10 (r + 1e-9f);
    };

    // Just after the re-summation, and 300 samples later.
    std::vector<float> head (x.begin(), x.begin() + period + 1);
    runMono (comp, head, 441);
    EXPECT_NEAR (comp.getLevelDb(), exactLevelDb (period + 1), 1e-3);

    std::vector<float> tail (x.begin() + period + 1, x.end());
    runMono (comp, tail, 441);
    EXPECT_NEAR (comp.getLevelDb(), exactLevelDb (period + 300), 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Quiet, CompressorDrift, ::testing::Values (0.0f, 1e-7f));

// ---------------------------------------------------------------------------
// The tracker gate

TEST (Compressor, LevelExactlyAtTheGateDoesNotMoveTheTrackers)
{
    const double rate = 48000.0;
    const int n = 4000;
    auto levelOfDc = [&] (float v) {
        Compressor probe;
        probe.prepare (rate, 1);
        std::vector<float> x (static_cast<std::size_t> (n), v);
        runMono (probe, x);
        return probe.getLevelDb();
    };

    // Find the largest DC value whose level is exactly -50 dB.
    float atGate = static_cast<float> (std::pow (10.0, -2.5)) * 0.999995f;
    int steps = 0;
    while (levelOfDc (atGate) < -50.0f && steps++ < 200)
        atGate = std::nextafter (atGate, 1.0f);
    ASSERT_EQ (levelOfDc (atGate), -50.0f);
    while (levelOfDc (std::nextafter (atGate, 1.0f)) == -50.0f)
        atGate = std::nextafter (atGate, 1.0f);
    const float aboveGate = std::nextafter (atGate, 1.0f);
    ASSERT_GT (levelOfDc (aboveGate), -50.0f);

    for (float v : { atGate, aboveGate })
    {
        Compressor comp;
        comp.prepare (rate, 1);
        std::vector<float> x (static_cast<std::size_t> (n), v);
        runMono (comp, x);
        if (v == atGate)
        {
            EXPECT_EQ (comp.lowDb, -36.0f);
            EXPECT_EQ (comp.midDb, -24.0f);
            EXPECT_EQ (comp.highDb, -16.0f);
        }
        else
        {
            // Open gate, level below every tracker: all three step down.
            EXPECT_LT (comp.lowDb, -36.0f);
            EXPECT_LT (comp.midDb, -24.0f);
            EXPECT_LT (comp.highDb, -16.0f);
        }
    }
}

TEST (Compressor, SilenceHoldsTheTrackersWhileThresholdAndRatioFollowAmount)
{
    Compressor comp;
    comp.prepare (44100.0, 2);
    Channels ch (2, std::vector<float> (64, 0.0f));
    runInBlocks (comp, ch, 64);
    EXPECT_FLOAT_EQ (comp.getLevelDb(), -180.0f);

    struct Step
    {
        float amount, threshold, ratio;
    };
    const Step steps[] = { { 1.0f, -26.4f, 4.0f }, { 0.0f, -24.0f, 2.5f }, { 3.0f, -26.4f, 4.0f },
                           { -2.0f, -24.0f, 2.5f }, { 0.7f, -25.68f, 3.55f } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.amount);
        const float oldThreshold = comp.thresholdDb;
        comp.amount = s.amount;

        // Not before the next update (32 samples after the last one) ...
        Channels part (2, std::vector<float> (31, 0.0f));
        runInBlocks (comp, part, 31);
        EXPECT_EQ (comp.thresholdDb, oldThreshold);

        // ... and then at once.
        Channels one (2, std::vector<float> (1, 0.0f));
        runInBlocks (comp, one, 1);
        EXPECT_NEAR (comp.thresholdDb, s.threshold, 1e-5);
        EXPECT_NEAR (comp.ratio, s.ratio, 1e-6);
        EXPECT_EQ (comp.amount, s.amount);

        EXPECT_EQ (comp.lowDb, -36.0f);
        EXPECT_EQ (comp.midDb, -24.0f);
        EXPECT_EQ (comp.highDb, -16.0f);
        EXPECT_EQ (comp.gainDb, 0.0f);
        for (const auto& chan : part)
            for (float v : chan)
                EXPECT_EQ (v, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Switching off

TEST (Compressor, SwitchedOffOutputIsTheDelayedInputOnceReleased)
{
    const double rate = 16000.0;
    Compressor comp;
    comp.prepare (rate, 1);
    const int d = comp.rmsWindow / 2;

    // Loud noise compresses hard while on ...
    std::vector<float> x = noise (static_cast<int> (rate * 5.0), 0.9f, 11);
    const std::vector<float> in = x;
    const int onLength = static_cast<int> (rate * 0.5);
    std::vector<float> first (x.begin(), x.begin() + onLength);
    runMono (comp, first);
    ASSERT_LT (comp.gainDb, -6.0f);

    // ... then, switched off, the gain releases and the stage is a pure delay.
    comp.enabled = false;
    std::vector<float> rest (x.begin() + onLength, x.end());
    float previousGain = comp.gainDb;
    for (std::size_t start = 0; start < rest.size(); start += 256)
    {
        float* p = rest.data() + start;
        comp.process (&p, 1, static_cast<int> (std::min<std::size_t> (256, rest.size() - start)));
        ASSERT_GE (comp.gainDb, previousGain);
        previousGain = comp.gainDb;
    }

    const int checkFrom = static_cast<int> (rate * 4.5);
    for (int i = checkFrom; i < static_cast<int> (x.size()); ++i)
        ASSERT_EQ (rest[static_cast<std::size_t> (i - onLength)], in[static_cast<std::size_t> (i - d)]) << "sample " << i;
}

// ---------------------------------------------------------------------------
// Channels, calls and bad input

TEST (Compressor, ProcessesAtMostTwoChannelsAndEmptyCallsChangeNothing)
{
    const int n = 3000;
    Channels two = burstyStereo (n, 48000.0, 5);
    Channels three = two;
    three.push_back (noise (n, 0.5f, 6));
    const std::vector<float> third = three[2];

    Compressor a;
    Compressor b;
    a.prepare (48000.0, 2);
    b.prepare (48000.0, 2);
    runInBlocks (a, two, 300);
    runInBlocks (b, three, 300);
    EXPECT_EQ (three[0], two[0]);
    EXPECT_EQ (three[1], two[1]);
    EXPECT_EQ (three[2], third);

    // Empty calls in the middle of a run: no state and no sample changes.
    Channels ch = burstyStereo (256, 48000.0, 9);
    const Channels before = ch;
    float* ptrs[] = { ch[0].data(), ch[1].data() };
    const Snapshot state (a);
    a.process (ptrs, 0, 256);
    a.process (ptrs, -1, 256);
    a.process (ptrs, 2, 0);
    a.process (ptrs, 2, -8);
    a.process (nullptr, 0, 0);
    EXPECT_TRUE (Snapshot (a) == state);
    EXPECT_EQ (ch, before);

    // Before the first prepare there is nothing to work with.
    Compressor fresh;
    fresh.process (ptrs, 2, 256);
    EXPECT_EQ (ch, before);
}

TEST (Compressor, NonFiniteSamplesDoNotPoisonTheDetector)
{
    const double rate = 16000.0;
    const int n = 8000;
    std::vector<float> clean = noise (n, 0.5f, 21);
    clean[1000] = 0.0f;
    clean[1001] = 0.0f;
    std::vector<float> bad = clean;
    bad[1000] = std::numeric_limits<float>::infinity();
    bad[1001] = std::numeric_limits<float>::quiet_NaN();

    Compressor ca;
    Compressor cb;
    ca.prepare (rate, 1);
    cb.prepare (rate, 1);
    runMono (ca, clean);
    runMono (cb, bad);

    // Everything but the two bad samples themselves comes out as without them.
    const int d = ca.rmsWindow / 2;
    for (int i = 0; i < n; ++i)
    {
        if (i == 1000 + d || i == 1001 + d)
            continue;
        ASSERT_EQ (bad[static_cast<std::size_t> (i)], clean[static_cast<std::size_t> (i)]) << "sample " << i;
    }
    EXPECT_EQ (cb.gainDb, ca.gainDb);
    EXPECT_EQ (cb.levelSum, ca.levelSum);
}

TEST (Compressor, OutputDoesNotDependOnTheBlockSize)
{
    // Long enough to pass a re-summation of the running level sum (200 windows).
    const double rate = 16000.0;
    const int n = 70000;
    const Channels input = burstyStereo (n, rate, 1234);

    Compressor ref;
    ref.prepare (rate, 2);
    Channels want = input;
    runInBlocks (ref, want, 4096);

    // The material is compressed (well below the delayed input) in places.
    const int d = ref.rmsWindow / 2;
    int compressed = 0;
    for (int i = d; i < n; ++i)
    {
        const float dry = std::abs (input[0][static_cast<std::size_t> (i - d)]);
        if (dry > 0.05f && std::abs (want[0][static_cast<std::size_t> (i)]) < 0.7f * dry)
            ++compressed;
    }
    ASSERT_GT (compressed, 1000);

    for (int block : { 1, 37, 480 })
    {
        SCOPED_TRACE (block);
        Compressor comp;
        comp.prepare (rate, 2);
        Channels got = input;
        runInBlocks (comp, got, block);
        EXPECT_EQ (got, want);
        EXPECT_TRUE (Snapshot (comp) == Snapshot (ref));
    }
}

TEST (Compressor, ProcessAndResetDoNotAllocate)
{
    const double rate = 16000.0;
    Compressor comp;
    comp.prepare (rate, 2);
    Channels ch = burstyStereo (70000, rate, 77);
    float* ptrs[] = { ch[0].data(), ch[1].data() };

    larimotest::AllocationGuard guard;
    for (int start = 0; start + 512 <= 70000; start += 512)
    {
        float* p[] = { ptrs[0] + start, ptrs[1] + start };
        comp.process (p, 2, 512);
    }
    comp.reset();
    comp.process (ptrs, 2, 512);
    EXPECT_EQ (guard.count(), 0u);
}

TEST (Compressor, ResetRestartsButKeepsConfiguration)
{
    Compressor comp;
    comp.enabled = false;
    comp.amount = 0.3f;
    comp.prepare (48000.0, 2);
    const float attack = comp.attackCoeff;
    Channels ch = burstyStereo (20000, 48000.0, 3);
    comp.enabled = true;
    runInBlocks (comp, ch, 512);
    ASSERT_LT (comp.gainDb, 0.0f);

    comp.reset();
    Compressor fresh;
    fresh.amount = 0.3f;
    fresh.prepare (48000.0, 2);
    EXPECT_TRUE (Snapshot (comp) == Snapshot (fresh));
    EXPECT_EQ (comp.rmsWindow, 960);
    EXPECT_EQ (comp.lookahead[1].delay, 480);
    EXPECT_EQ (comp.attackCoeff, attack);
    EXPECT_TRUE (comp.enabled);
    EXPECT_EQ (comp.amount, 0.3f);
}
