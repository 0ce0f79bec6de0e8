/*
 * Tests the processor as a host sees it: its fixed answers, the bus layouts it accepts, how
 * parameter values reach the engine, MIDI left alone, latency reports, and a sweep that drives
 * processBlock across rates, block sizes and channel counts. Each test builds its own processor,
 * and the tests that process audio call prepareToPlay first. The helpers set a parameter by its
 * plain value, count latency notifications and build a one-in, one-out layout. The sweep moves
 * parameters from a second thread while it checks for finite output and for no allocation or lock
 * inside processBlock.
 */
#include "processor/LarimoZxAudioProcessor.h"

#include <support/AllocationGuard.h>
#include <support/TestSignals.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace larimozx;
using larimotest::AllocationGuard;

namespace
{
// Takes the plain value, not the normalised one. convertTo0to1 maps it into 0..1 (mix 100 on its
// 0..100 range becomes 1.0) before the host-style set. The id must name an existing parameter,
// because the pointer is used without a check.
void setParam (LarimoZxAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Counts only the notifications whose details report a latency change, so other processor changes
// leave the count alone.
struct LatencyCounter final : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

// Exactly one input bus and one output bus, the shape the processor declares.
juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (ProcessorShell, FixedAnswers)
{
    LarimoZxAudioProcessor p;
    EXPECT_EQ (p.getName(), "Larimo ZX");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // An index past the single program also gives an empty name.
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (7), "");
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_EQ (p.getParameters().size(), 11);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // The factory that plug-in wrappers call must build this processor type.
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    ASSERT_NE (dynamic_cast<LarimoZxAudioProcessor*> (made.get()), nullptr);
}

TEST (ProcessorShell, BusLayouts)
{
    using S = juce::AudioChannelSet;
    const struct { S in, out; bool accepted; } cases[] = {
        { S::mono(), S::mono(), true },
        { S::stereo(), S::stereo(), true },
        { S::stereo(), S::mono(), false },
        { S::mono(), S::stereo(), false },
        { S::disabled(), S::stereo(), false },
        { S::create5point1(), S::create5point1(), false },
        { S::quadraphonic(), S::quadraphonic(), false },
    };
    LarimoZxAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // An input bus with no output bus at all is refused as well.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (S::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noOutput));
}

TEST (ProcessorShell, ParameterValuesReachTheEngineConverted)
{
    LarimoZxAudioProcessor p;
    p.prepareToPlay (48000, 512);

    // Switches at exactly 0.5 read as off: write the raw values directly.
    for (const char* id : { "deessOn", "eqOn", "compOn", "autoGain", "bypass" })
        p.apvts.getRawParameterValue (id)->store (0.5f);
    // Percent parameters reach the engine scaled to 0..1 (100 becomes 1.0). Decibel values pass
    // through unchanged (4.5 stays 4.5).
    setParam (p, "deessReduction", 4.5f);
    setParam (p, "deessSensitivity", 100.0f);
    setParam (p, "eqStrength", 0.0f);
    setParam (p, "eqLowCut", 3.0f);
    setParam (p, "compAmount", 100.0f);
    setParam (p, "mix", 100.0f);

    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi); // a zero-sample block still reaches the engine

    const auto& s = p.strip.settings;
    EXPECT_FALSE (s.deessOn);
    EXPECT_FALSE (s.eqOn);
    EXPECT_FALSE (s.compOn);
    EXPECT_FALSE (s.autoGain);
    EXPECT_FALSE (s.bypass);
    EXPECT_EQ (s.deessReductionDb, 4.5f);
    EXPECT_EQ (s.deessSensitivity, 1.0f);
    EXPECT_EQ (s.eqStrength, 0.0f);
    EXPECT_EQ (s.eqLowCutDb, 3.0f);
    EXPECT_EQ (s.compAmount, 1.0f);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_FALSE (p.strip.deEsser.enabled);
    EXPECT_EQ (p.strip.compressor.amount, 1.0f);

    for (const char* id : { "deessOn", "eqOn", "compOn", "autoGain", "bypass" })
        p.apvts.getRawParameterValue (id)->store (1.0f);
    // The expectation below only holds if processBlock copies the engine settings even when the
    // block has no samples.
    p.strip.compRatio = 99.0f; // refreshed by the zero-sample call below
    p.processBlock (buffer, midi);
    EXPECT_TRUE (s.deessOn && s.eqOn && s.compOn && s.autoGain && s.bypass);
    EXPECT_EQ (p.strip.compRatio.load(), p.strip.compressor.ratio);
}

TEST (ProcessorShell, MidiIsLeftAsItCame)
{
    LarimoZxAudioProcessor p;
    p.prepareToPlay (44100, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 200);
    const juce::MidiBuffer before (midi);

    // Both the sample positions and the message contents are compared, so a reordered or rewritten
    // event fails.
    p.processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 2);
    auto a = midi.cbegin();
    auto b = before.cbegin();
    for (; a != midi.cend(); ++a, ++b)
    {
        EXPECT_EQ ((*a).samplePosition, (*b).samplePosition);
        EXPECT_EQ ((*a).getMessage().getDescription(), (*b).getMessage().getDescription());
    }
}

TEST (ProcessorShell, LatencyIsReportedOncePerChange)
{
    LarimoZxAudioProcessor p;
    LatencyCounter counter;
    p.addListener (&counter);

    // A new block size at the same rate gives no second report. The count stays 1 and the latency
    // is 5817 samples at 44.1 kHz.
    p.prepareToPlay (44100, 512);
    p.prepareToPlay (44100, 256);
    EXPECT_EQ (counter.latencyChanges, 1);
    EXPECT_EQ (p.getLatencySamples(), 5817);

    // A new rate changes the latency (5856 samples at 48 kHz) and is reported once more.
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (counter.latencyChanges, 2);
    EXPECT_EQ (p.getLatencySamples(), 5856);
    EXPECT_EQ (p.getLatencySamples(), p.strip.getLatencySamples());
    p.removeListener (&counter);
}

// The processor as a host drives it: rates x block sizes x channel counts,
// shorter calls than prepared, parameters moved from another thread.
TEST (ProcessorHost, EveryRateAndBlockSizeGivesFiniteOutputWithoutAllocatingOrLocking)
{
    const double rates[] = { 22050, 44100, 48000, 88200, 96000, 192000 };
    const int blocks[] = { 1, 32, 64, 441, 512, 1024, 4096 };

    for (int channels : { 1, 2 })
        for (double rate : rates)
            for (int block : blocks)
            {
                SCOPED_TRACE (testing::Message() << channels << " ch, " << rate << " Hz, block " << block);
                LarimoZxAudioProcessor p;
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                ASSERT_TRUE (p.setBusesLayout (layout (set, set)));
                p.prepareToPlay (rate, block);

                // About 0.4 s: speech-like first, then seeded noise.
                const int total = std::max (block * 3, static_cast<int> (rate * 0.4));
                const auto speech = larimotest::makeSpeechLike (rate, total, channels, 7);
                // Seeding from rate plus block makes each combination's noise repeatable.
                std::mt19937 rng (static_cast<unsigned> (rate) + static_cast<unsigned> (block));
                std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

                juce::AudioBuffer<float> buffer (channels, block);
                juce::MidiBuffer midi;
                std::atomic<bool> stop { false };
                // Cycles every parameter through (i*7 + index) % 11 / 10, which gives tenths from
                // 0 to 1. The index offset keeps parameters at different values at the same
                // moment.
                std::thread mover ([&p, &stop]
                {
                    int i = 0;
                    while (! stop.load())
                    {
                        for (auto* param : p.getParameters())
                            param->setValueNotifyingHost (static_cast<float> ((i * 7 + param->getParameterIndex()) % 11) / 10.0f);
                        ++i;
                        std::this_thread::yield();
                    }
                });

                long nonFinite = 0;
                std::size_t allocations = 0;
                std::size_t locks = 0;
                int pos = 0;
                int call = 0;
                while (pos < total)
                {
                    // Every third call is shorter than the prepared size.
                    const int len = std::min (total - pos, call++ % 3 == 2 ? std::max (1, block / 3) : block);
                    // The length never exceeds the size the buffer was made with, and
                    // avoidReallocating keeps its storage, so resizing here does not count against
                    // processBlock.
                    buffer.setSize (channels, len, false, false, true);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < len; ++i)
                            buffer.setSample (c, i, pos + i < total / 2 ? speech[static_cast<std::size_t> (c)][static_cast<std::size_t> (pos + i)]
                                                                        : noise (rng));
                    {
                        // The guard spans only processBlock, so filling and checking the buffer do
                        // not count as allocations or locks.
                        AllocationGuard guard;
                        p.processBlock (buffer, midi);
                        allocations += guard.count();
                        locks += guard.lockCount();
                    }
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < len; ++i)
                            nonFinite += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
                    pos += len;
                }
                // The mover is stopped and joined before the checks, so it never outlives the
                // processor it points at.
                stop = true;
                mover.join();
                EXPECT_EQ (nonFinite, 0);
                EXPECT_EQ (allocations, 0u);
                EXPECT_EQ (locks, 0u);
            }
}
