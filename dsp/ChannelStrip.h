#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/Compressor.h"
#include "dsp/DeEsser.h"
#include "dsp/DelayLine.h"
#include "dsp/Lr8Crossover.h"
#include "dsp/ResonanceEq.h"

#include <array>
#include <atomic>
#include <vector>

namespace larimozx
{
/** The whole processing chain: de-esser, resonance equaliser and compressor in
    place on one or two channels, beside a dry path (the 4 kHz all-pass and a
    delay equal to the chain's latency), then a smoothed dry/wet mix, auto gain
    matched to the dry path, and a crossfade to the dry path while bypassed.

    prepare, reset and getLatencySamples: message thread, never while process
    runs (allocates). setSettings and process: audio thread, real-time safe.
*/
class ChannelStrip
{
public:
    ChannelStrip() = default;

    /** Sizes every stage and buffer for this rate, block size and channel
        count (block size at least 1, channels clamped to 1..2), designs the
        filters and ends with reset. Allocates; message thread only. */
    void prepare (double newSampleRate, int samplesPerBlock, int newNumChannels);

    /** The chain's latency in samples: half the compressor's window, half a
        de-esser frame plus one de-esser hop, and one resonance-EQ frame. */
    int getLatencySamples() const noexcept;

    /** Copies the settings, with a non-finite float field (NaN or an
        infinity) replaced by that field's default, and hands the stage fields
        to the stages. Real-time safe. */
    void setSettings (const ChainSettings& newSettings) noexcept;

    /** Processes the first min (numChannels, prepared channels) channels in
        place, in sub-blocks of at most the prepared block size, then publishes
        the meter values. Extra channels are left untouched; without a usable
        channel nothing happens. Real-time safe. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The whole chain on one sub-block of at most maxBlockSize samples. */
    void processSubBlock (float* const* channels, int n, int len) noexcept;

    /** Returns every signal state to rest; the mix and bypass start at their
        current settings without a ramp. */
    void reset() noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int numChannels = 2;
    ChainSettings settings;

    DeEsser deEsser;
    ResonanceEq resonanceEq;
    Compressor compressor;

    std::array<Lr8Crossover, 2> dryCrossover {};
    std::array<DelayLine, 2> dryDelay {};
    std::array<std::vector<float>, 2> dryBuffer {};

    double dryPowerAvg = 0.0;
    double outPowerAvg = 0.0;
    double dryPowerAcc = 0.0;
    double outPowerAcc = 0.0;
    int autoGainCount = 0;
    int autoGainBlock = 256;
    float autoGainSlowCoeff = 0.0f;
    float autoGainSmoothCoeff = 0.0f;
    float autoGainLinear = 1.0f;
    float mixSmoothed = 1.0f;
    float bypassRamp = 0.0f;
    float rampCoeff = 0.0f;

    // Meter values, written by the audio thread after every process call and
    // read by the editor without a lock; each is loaded and stored whole.
    std::atomic<float> deEssGainDb { 0.0f };
    std::atomic<float> compGainDb { 0.0f };
    std::atomic<float> autoGainDb { 0.0f };
    std::atomic<float> compThresholdDb { 0.0f };
    std::atomic<float> compRatio { 1.0f };
};
} // namespace larimozx
