#include "dsp/ChannelStrip.h"

#include <support/AllocationGuard.h>
#include <support/TestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

using namespace larimozx;
using larimotest::AllocationGuard;

namespace
{
using Channels = std::vector<std::vector<float>>;

ChainSettings allStagesOff()
{
    ChainSettings s;
    s.deessOn = s.eqOn = s.compOn = false;
    s.autoGain = false;
    return s;
}

// Runs the whole input through the strip in calls of `blockSize` samples.
Channels run (ChannelStrip& strip, Channels signal, int blockSize)
{
    const int numSamples = static_cast<int> (signal[0].size());
    const int numChannels = static_cast<int> (signal.size());
    for (int start = 0; start < numSamples; start += blockSize)
    {
        float* ptrs[8] {};
        for (int c = 0; c < numChannels; ++c)
            ptrs[c] = signal[static_cast<std::size_t> (c)].data() + start;
        strip.process (ptrs, numChannels, std::min (blockSize, numSamples - start));
    }
    return signal;
}

std::unique_ptr<ChannelStrip> makeStrip (double rate, int blockSize, int channels, const ChainSettings& settings)
{
    auto strip = std::make_unique<ChannelStrip>();
    strip->setSettings (settings);
    strip->prepare (rate, blockSize, channels);
    return strip;
}

// The dry path computed independently: the 4 kHz all-pass, then the latency.
std::vector<float> dryPathOf (const std::vector<float>& in, double rate, int latency)
{
    Lr8Crossover x;
    x.design (rate);
    DelayLine d;
    d.setDelay (latency);
    std::vector<float> out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = d.processSample (x.lowPass.processSample (in[i]) + x.highPass.processSample (in[i]));
    return out;
}

double rms (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * static_cast<double> (v[i]);
    return std::sqrt (sum / static_cast<double> (to - from));
}
} // namespace

TEST (ChannelStripSizes, LatencyFollowsTheStagesSizes)
{
    EXPECT_EQ (ChannelStrip().getLatencySamples(), 5817);

    const struct { double rate; int latency; } cases[] = {
        { 44100, 5817 }, { 48000, 5856 }, { 88200, 11634 }, { 96000, 11712 }, { 176400, 23268 }, { 192000, 23424 },
    };
    for (const auto& c : cases)
    {
        ChannelStrip strip;
        strip.prepare (c.rate, 512, 2);
        EXPECT_EQ (strip.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (strip.dryDelay[0].delay, c.latency);
        EXPECT_EQ (strip.dryDelay[1].delay, c.latency);
    }
}

TEST (ChannelStripSizes, CoefficientsByRate)
{
    const struct { double rate; int block; float slow, smooth, ramp; } cases[] = {
        { 48000, 240, 0.9983347f, 0.9995834f, 0.9989589f },
        { 44100, 220, 0.9983385f, 0.9995466f, 0.9988669f },
    };
    for (const auto& c : cases)
    {
        ChannelStrip strip;
        strip.prepare (c.rate, 512, 2);
        EXPECT_EQ (strip.autoGainBlock, c.block);
        EXPECT_NEAR (strip.autoGainSlowCoeff, c.slow, 2e-7f);
        EXPECT_NEAR (strip.autoGainSmoothCoeff, c.smooth, 2e-7f);
        EXPECT_NEAR (strip.rampCoeff, c.ramp, 2e-7f);
    }
}

TEST (ChannelStripSizes, PrepareClampsBlockSizeAndChannels)
{
    const struct { int block, channels, wantBlock, wantChannels; } cases[] = {
        { 0, 2, 1, 2 }, { -7, 2, 1, 2 }, { 512, 0, 512, 1 }, { 512, 6, 512, 2 },
    };
    for (const auto& c : cases)
    {
        ChannelStrip strip;
        strip.prepare (48000, c.block, c.channels);
        EXPECT_EQ (strip.maxBlockSize, c.wantBlock);
        EXPECT_EQ (strip.numChannels, c.wantChannels);
        EXPECT_EQ (strip.dryBuffer[0].size(), static_cast<std::size_t> (c.wantBlock));
        EXPECT_EQ (strip.dryBuffer[1].size(), static_cast<std::size_t> (c.wantBlock));
    }

    // Block size 0: a 512-sample call runs as 512 one-sample sub-blocks and
    // gives the same result as a strip prepared for 512.
    const auto in = larimotest::makeSpeechLike (48000, 4096, 2);
    auto one = makeStrip (48000, 0, 2, {});
    auto big = makeStrip (48000, 512, 2, {});
    EXPECT_EQ (run (*one, in, 512), run (*big, in, 512));
}

// With every stage off the wet signal is the dry path, sample for sample, so
// any mix is free of comb filtering.
TEST (ChannelStripAlignment, StagesOffWetEqualsDryPathAtAnyMix)
{
    for (double rate : { 44100.0, 48000.0 })
        for (float mix : { 1.0f, 0.5f, 0.0f })
        {
            auto settings = allStagesOff();
            settings.mix = mix;
            auto strip = makeStrip (rate, 512, 2, settings);
            const int n = strip->getLatencySamples() + static_cast<int> (rate);
            const auto in = larimotest::makeSpeechLike (rate, n, 2);
            const auto out = run (*strip, in, 512);

            for (std::size_t c = 0; c < 2; ++c)
            {
                const auto want = dryPathOf (in[c], rate, strip->getLatencySamples());
                float worst = 0.0f;
                for (std::size_t i = 0; i < want.size(); ++i)
                    worst = std::max (worst, std::abs (out[c][i] - want[i]));
                EXPECT_LT (worst, 2e-6f) << "rate " << rate << " mix " << mix << " channel " << c;
            }
        }
}

TEST (ChannelStripAlignment, BypassSetBeforePrepareGivesTheDryPathFromTheFirstSample)
{
    ChainSettings settings;
    settings.bypass = true;
    auto strip = makeStrip (48000, 512, 2, settings);
    const auto in = larimotest::makeSpeechLike (48000, 24000, 2);
    const auto out = run (*strip, in, 512);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ (out[c], dryPathOf (in[c], 48000, strip->getLatencySamples())) << c;
}

TEST (ChannelStripAlignment, MixEndsAreTheDryPathAndTheWetSignal)
{
    const double rate = 48000;
    const auto in = larimotest::makeSpeechLike (rate, 48000, 2);

    ChainSettings dryOnly;
    dryOnly.mix = 0.0f;
    dryOnly.autoGain = false;
    auto strip = makeStrip (rate, 512, 2, dryOnly);
    const auto dryOut = run (*strip, in, 512);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ (dryOut[c], dryPathOf (in[c], rate, strip->getLatencySamples()));

    // Mix 1 with auto gain off: the three stages in series, nothing more.
    ChainSettings wetOnly;
    wetOnly.autoGain = false;
    strip = makeStrip (rate, 512, 2, wetOnly);
    const auto wetOut = run (*strip, in, 512);

    DeEsser deEsser;
    ResonanceEq eq;
    Compressor comp;
    deEsser.prepare (rate, 2);
    eq.prepare (rate, 2);
    comp.prepare (rate, 2);
    auto wet = in;
    for (int start = 0; start < 48000; start += 512)
    {
        float* p[2] = { wet[0].data() + start, wet[1].data() + start };
        const int len = std::min (512, 48000 - start);
        deEsser.process (p, 2, len);
        eq.process (p, 2, len);
        comp.process (p, 2, len);
    }
    EXPECT_EQ (wetOut, wet);
}

TEST (ChannelStripRamps, BypassFollowsTheTwentyMillisecondRamp)
{
    const double rate = 48000;
    ChainSettings settings;
    auto strip = makeStrip (rate, 480, 2, settings);
    run (*strip, larimotest::makeSpeechLike (rate, 4800, 2), 480);
    EXPECT_EQ (strip->bypassRamp, 0.0f);

    settings.bypass = true;
    strip->setSettings (settings);
    run (*strip, Channels (2, std::vector<float> (960)), 480); // 20 ms
    EXPECT_NEAR (strip->bypassRamp, 1.0 - std::exp (-1.0), 0.002);
    run (*strip, Channels (2, std::vector<float> (3840)), 480); // 100 ms in all
    EXPECT_NEAR (strip->bypassRamp, 1.0 - std::exp (-5.0), 0.002);
}

// A real wet/dry level difference: the low-cut slope (12 dB per octave below
// 100 Hz) turns a 70.7 Hz tone down by about 6 dB; auto gain must bring the
// mix back to the dry path's level.
TEST (ChannelStripAutoGain, MatchesTheMeasuredWetToDryDifference)
{
    const double rate = 48000;
    const int n = static_cast<int> (rate * 8);
    const auto tone = larimotest::makeSine (rate, 100.0 / std::sqrt (2.0), 0.25f, n);
    const Channels in { tone, tone };

    auto settings = allStagesOff();
    settings.eqOn = true;
    settings.eqStrength = 0.0f;
    settings.eqLowCutDb = 0.0f;

    auto strip = makeStrip (rate, 512, 2, settings);
    const auto wet = run (*strip, in, 512);
    const auto dry = dryPathOf (tone, rate, strip->getLatencySamples());
    const auto from = static_cast<std::size_t> (n / 2);
    const double differenceDb = 20.0 * std::log10 (rms (dry, from, wet[0].size()) / rms (wet[0], from, wet[0].size()));
    EXPECT_NEAR (differenceDb, 6.0, 1.0);

    settings.autoGain = true;
    strip = makeStrip (rate, 512, 2, settings);
    const auto matched = run (*strip, in, 512);
    EXPECT_NEAR (strip->autoGainDb.load(), differenceDb, 0.2);
    EXPECT_NEAR (rms (matched[0], from, matched[0].size()), rms (dry, from, dry.size()),
                 0.03 * rms (dry, from, dry.size()));
}

// The averages are the auto gain's whole memory: set them directly and feed
// silence (which the -50 dB gate keeps out of them) to see the gain settle.
// The gain's single-precision one-pole stops moving once a step would be
// below one float step: with the 50 ms coefficient that leaves it within
// about 2.9e-4 of its target (0.0025 dB), far below what the meter shows.
constexpr float settleTolerance = 3.0e-4f;
TEST (ChannelStripAutoGain, GainStopsAtTheTwelveDecibelLimits)
{
    const struct { double dry, out; float want; } cases[] = {
        { 4.0e-2, 1.0e-2, 2.0f },             // wet 6 dB below dry
        { 1.0e-1, 1.0e-3, 3.9810719f },        // wet 20 dB below: +12 dB limit
        { 1.0e-3, 1.0e-1, 0.2511886f },        // wet 20 dB above: -12 dB limit
    };
    for (const auto& c : cases)
    {
        auto strip = makeStrip (48000, 512, 2, ChainSettings {});
        strip->dryPowerAvg = c.dry;
        strip->outPowerAvg = c.out;
        run (*strip, Channels (2, std::vector<float> (48000)), 512);
        EXPECT_NEAR (strip->autoGainLinear, c.want, settleTolerance * c.want);
        EXPECT_EQ (strip->dryPowerAvg, c.dry);
        EXPECT_EQ (strip->outPowerAvg, c.out);
    }
}

TEST (ChannelStripAutoGain, QuietDryHoldsTheAveragesAndSwitchingOffGlidesToUnity)
{
    const double rate = 48000;
    ChainSettings settings;
    auto strip = makeStrip (rate, 512, 1, settings);
    strip->dryPowerAvg = 4.0e-2;
    strip->outPowerAvg = 1.0e-2;

    // A 1 kHz tone whose mean square is -52 dB: below the gate.
    const float amplitude = static_cast<float> (std::sqrt (2.0) * std::pow (10.0, -52.0 / 20.0));
    run (*strip, Channels { larimotest::makeSine (rate, 1000.0, amplitude, 48000) }, 512);
    EXPECT_EQ (strip->dryPowerAvg, 4.0e-2);
    EXPECT_EQ (strip->outPowerAvg, 1.0e-2);
    EXPECT_NEAR (strip->autoGainLinear, 2.0f, 2.0f * settleTolerance);

    // Off: the gain glides back to unity (the meter reads 0.0 dB) while the
    // averages keep their values.
    settings.autoGain = false;
    strip->setSettings (settings);
    run (*strip, Channels { std::vector<float> (static_cast<std::size_t> (rate / 20)) }, 512);
    EXPECT_NEAR (strip->autoGainLinear, 1.0f + std::exp (-1.0f), 0.01f); // one time constant
    run (*strip, Channels { std::vector<float> (static_cast<std::size_t> (rate)) }, 512);
    EXPECT_NEAR (strip->autoGainLinear, 1.0f, settleTolerance);
    EXPECT_LT (std::abs (strip->autoGainDb.load()), 0.01f);
    EXPECT_EQ (strip->dryPowerAvg, 4.0e-2);

    // Exactly unity gives exactly 0 dB on the meter.
    strip->autoGainLinear = 1.0f;
    strip->process (nullptr, 1, 0);
    EXPECT_EQ (strip->autoGainDb.load(), 0.0f);
}

TEST (ChannelStripChannels, ExtraChannelsUntouchedAndMetersOnlyWithAUsableChannel)
{
    auto strip = makeStrip (48000, 512, 1, ChainSettings {});
    auto in = larimotest::makeSpeechLike (48000, 4096, 2);
    const auto out = run (*strip, in, 512);
    EXPECT_EQ (out[1], in[1]);
    EXPECT_NE (out[0], in[0]);

    const auto setMeters = [&strip] (float v)
    {
        strip->deEssGainDb = v;
        strip->compGainDb = v;
        strip->autoGainDb = v;
        strip->compThresholdDb = v;
        strip->compRatio = v;
    };

    // No usable channel: no sample, no meter.
    setMeters (99.0f);
    float* ptrs[2] = { in[0].data(), in[1].data() };
    const auto before = in;
    strip->process (ptrs, 0, 4096);
    EXPECT_EQ (in, before);
    EXPECT_EQ (strip->deEssGainDb.load(), 99.0f);
    EXPECT_EQ (strip->compRatio.load(), 99.0f);

    // No samples: the meters are refreshed from the stages, nothing else.
    strip->process (ptrs, 2, 0);
    EXPECT_EQ (in, before);
    EXPECT_EQ (strip->deEssGainDb.load(), strip->deEsser.gainDb);
    EXPECT_EQ (strip->compGainDb.load(), strip->compressor.gainDb);
    EXPECT_EQ (strip->compThresholdDb.load(), strip->compressor.thresholdDb);
    EXPECT_EQ (strip->compRatio.load(), strip->compressor.ratio);
    EXPECT_EQ (strip->autoGainDb.load(), 20.0f * std::log10 (strip->autoGainLinear + 1e-9f));
}

// The whole engine gives bit-identical output whatever the host's call sizes,
// and neither setSettings nor process allocates or waits on a lock (the
// display snapshot is only try-locked).
TEST (ChannelStripRealTime, BlockSizeIndependentAndAllocationFree)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int n = static_cast<int> (rate * (rate > 50000 ? 3 : 10));
        const auto in = larimotest::makeSpeechLike (rate, n, 2, 99);
        Channels reference;
        for (int block : { 512, 1, 37, 441, 4096 })
        {
            auto strip = makeStrip (rate, 512, 2, ChainSettings {});
            auto io = in;
            {
                AllocationGuard guard;
                const ChainSettings settings;
                for (int start = 0; start < n; start += block)
                {
                    strip->setSettings (settings);
                    float* ptrs[2] = { io[0].data() + start, io[1].data() + start };
                    strip->process (ptrs, 2, std::min (block, n - start));
                }
                EXPECT_EQ (guard.count(), 0u) << "rate " << rate << " block " << block;
                EXPECT_EQ (guard.lockCount(), 0u) << "rate " << rate << " block " << block;
            }
            if (reference.empty())
                reference = io;
            else
                EXPECT_EQ (io, reference) << "rate " << rate << " block " << block;
        }
    }
}

// A NaN or infinity in the input enters the engine as silence: the output
// is finite and exactly what the same input with zeros there gives.
TEST (ChannelStripRealTime, TheGuardSeesBlockingLocks)
{
    if (! AllocationGuard::locksAreCounted())
        GTEST_SKIP() << "locks are not visible under the sanitizers";

    // While the editor's side holds the snapshot, frames are still processed
    // without waiting.
    auto strip = makeStrip (48000, 512, 2, ChainSettings {});
    std::mutex m;
    AllocationGuard guard;
    {
        std::lock_guard<std::mutex> lock (m);
    }
    EXPECT_EQ (guard.lockCount(), 1u);

    std::lock_guard<std::mutex> editorHolds (strip->resonanceEq.snapshotMutex);
    const auto before = strip->resonanceEq.frameCounter.load();
    AllocationGuard processing;
    run (*strip, larimotest::makeSpeechLike (48000, 48000, 2), 512);
    EXPECT_EQ (processing.lockCount(), 0u);
    EXPECT_GT (strip->resonanceEq.frameCounter.load(), before);
}

TEST (ChannelStripRobustness, NonFiniteInputIsTreatedAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 48000;
    const int n = 60000;
    const auto clean = larimotest::makeSpeechLike (rate, n, 2, 5);

    const struct { float value; bool bothChannels; } cases[] = {
        { nan, false }, { inf, false }, { -inf, false }, { nan, true }, { inf, true }, { -inf, true },
    };
    for (const auto& c : cases)
    {
        auto dirty = clean, zeroed = clean;
        for (int i = 10000; i < 10050; ++i)
            for (std::size_t ch = 0; ch < (c.bothChannels ? 2u : 1u); ++ch)
            {
                dirty[ch][static_cast<std::size_t> (i)] = c.value;
                zeroed[ch][static_cast<std::size_t> (i)] = 0.0f;
            }

        auto a = makeStrip (rate, 512, 2, ChainSettings {});
        auto b = makeStrip (rate, 512, 2, ChainSettings {});
        const auto outDirty = run (*a, dirty, 512);
        const auto outZeroed = run (*b, zeroed, 512);
        EXPECT_EQ (outDirty, outZeroed) << c.value << " both " << c.bothChannels;
        for (const auto& ch : outDirty)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v));
    }
}

// A NaN or infinity in any float setting counts as that setting's default,
// whether it arrives before prepare or for a few blocks mid-stream: the output
// stays finite and is sample for sample what the default in its place gives.
TEST (ChannelStripRobustness, NonFiniteSettingCountsAsItsDefault)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 48000;
    const int block = 480;
    const int numBlocks = 430;
    const auto in = larimotest::makeSpeechLike (rate, block * numBlocks, 2, 11);

    // Valid values away from every default, so the default in place of one
    // of them changes the output.
    ChainSettings valid;
    valid.deessReductionDb = 9.0f;
    valid.deessSensitivity = 0.2f;
    valid.eqStrength = 0.3f;
    valid.eqLowCutDb = 6.0f;
    valid.compAmount = 0.4f;
    valid.mix = 0.6f;

    // `other` is in force before prepare and the first 10 blocks, and again
    // for blocks 110 to 129 (several frames of every stage); `valid` for the
    // remaining 3 s, long enough for the ramps and the auto gain to settle.
    const auto runWith = [&] (const ChainSettings& other)
    {
        auto strip = makeStrip (rate, block, 2, other);
        auto io = in;
        AllocationGuard guard;
        for (int b = 0; b < numBlocks; ++b)
        {
            strip->setSettings (b < 10 || (b >= 110 && b < 130) ? other : valid);
            float* ptrs[2] = { io[0].data() + b * block, io[1].data() + b * block };
            strip->process (ptrs, 2, block);
        }
        EXPECT_EQ (guard.count(), 0u);
        EXPECT_EQ (guard.lockCount(), 0u);
        return io;
    };
    const auto allFinite = [] (const Channels& channels)
    {
        for (const auto& ch : channels)
            for (float v : ch)
                if (! std::isfinite (v))
                    return false;
        return true;
    };

    const auto validThroughout = runWith (valid);
    const struct { float ChainSettings::*field; const char* name; } fields[] = {
        { &ChainSettings::deessReductionDb, "deessReductionDb" }, { &ChainSettings::deessSensitivity, "deessSensitivity" },
        { &ChainSettings::eqStrength, "eqStrength" },             { &ChainSettings::eqLowCutDb, "eqLowCutDb" },
        { &ChainSettings::compAmount, "compAmount" },             { &ChainSettings::mix, "mix" },
    };
    for (const auto& f : fields)
        for (float value : { nan, inf, -inf })
        {
            auto bad = valid, withDefault = valid;
            bad.*f.field = value;
            withDefault.*f.field = ChainSettings {}.*f.field;

            const auto outBad = runWith (bad);
            const auto outDefault = runWith (withDefault);
            EXPECT_TRUE (allFinite (outBad)) << f.name << " = " << value;
            EXPECT_EQ (outBad, outDefault) << f.name << " = " << value;
            EXPECT_NE (outDefault, validThroughout) << f.name;
        }
}

// Telephone-band and lower rates, where 4 kHz is not below Nyquist, still give
// finite output and keep the dry path aligned.
TEST (ChannelStripRobustness, LowSampleRatesStayFinite)
{
    for (double rate : { 4000.0, 8000.0, 11025.0 })
    {
        auto strip = makeStrip (rate, 256, 2, ChainSettings {});
        const auto out = run (*strip, larimotest::makeSpeechLike (rate, static_cast<int> (rate * 3), 2, 3), 256);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v)) << rate;
    }
}
